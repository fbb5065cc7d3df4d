#!/usr/bin/env bash
# Time of one "scan" through the endpoint for SANE's test backend scanning an A4 page (210 x 297
# mm) in colour at 300 dpi (2480 x 3507 pixels), and how much of it is SANE, encoding and the rest
# (helper channel, DIB and BMP hand-over, TLS and HTTP):
#   SANE      scanimage reading the same page from the same backend into /dev/null
#   encoding  zavo-scan-encode turning a BMP of the page's size into the answer text
#   rest      the end-to-end median minus the two
#
#   flock /tmp/zavo-port-60342.lock bench/sane-scan/run.sh   (BUILD_DIR=build-bench, RUNS=7)
#
# Binds port 60342 on loopback. Needs curl, openssl and sane-utils (scanimage).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-7}
for tool in curl openssl scanimage; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/zavo-bench-sane-XXXXXX)
ZAVO_PID=
cleanup() {
    [[ -n $ZAVO_PID ]] && kill "$ZAVO_PID" 2>/dev/null && wait "$ZAVO_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
if ! { [[ -f $BUILD_DIR/build.ninja ]] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release; } \
    >"$WORK/build.log" 2>&1 ||
    ! ninja -C "$BUILD_DIR" -j8 zavo zavo_twain_dsm zavo_sane_helper zavo-token zavo-scan-encode zavo-bench-page \
        >>"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi

# A private zavo: its own folder, certificate, token key, SANE configuration and data folders.
mkdir -p "$WORK/bin" "$WORK/sane" "$WORK/config" "$WORK/run"
cp "$BUILD_DIR/bin/zavo" "$BUILD_DIR/bin/libzavo-twain-dsm.so" "$BUILD_DIR/bin/zavo-sane-helper" "$WORK/bin/"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" \
    -subj /CN=local.ledgro.localhost -days 1 2>/dev/null
cat "$WORK/cert.pem" "$WORK/key.pem" >"$WORK/bin/zavo.pem"
"$BUILD_DIR/bin/zavo-token" keygen --private "$WORK/site.pem" --public "$WORK/bin/zavo_auth.pem" >/dev/null
TOKEN=$("$BUILD_DIR/bin/zavo-token" issue --key "$WORK/site.pem")
echo test >"$WORK/sane/dll.conf"
cat >"$WORK/sane/test.conf" <<'CONF'
number_of_devices 1
mode Color
depth 8
resolution 300
test-picture "Color pattern"
geometry_max 300.0
tl_x 0.0
tl_y 0.0
br_x 210.0
br_y 297.0
CONF
: >"$WORK/bin/zavo-twain.ini"
export SANE_CONFIG_DIR=$WORK/sane
unset SANE_DEFAULT_DEVICE

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { date +%s.%N; }

# SANE alone.
for _ in $(seq "$RUNS"); do
    t0=$(seconds); scanimage -d test:0 --format=pnm >/dev/null; t1=$(seconds)
    echo "$t1 - $t0" | bc -l
done | median >"$WORK/sane.txt"

# Encoding alone, on a BMP of the page's size.
"$BUILD_DIR/bin/zavo-bench-page" 2480 3507 "$WORK/page.bmp" "$WORK/page.ppm"
for _ in $(seq "$RUNS"); do
    t0=$(seconds); "$BUILD_DIR/bin/zavo-scan-encode" "$WORK/page.bmp" "$WORK/enc.txt"; t1=$(seconds)
    echo "$t1 - $t0" | bc -l
done | median >"$WORK/encode.txt"

# End to end.
HOME=$WORK XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/run DISPLAY= "$WORK/bin/zavo" --headless \
    >"$WORK/zavo.out" 2>"$WORK/zavo.err" &
ZAVO_PID=$!
for _ in $(seq 200); do
    grep -q "SSL Session timeout will be 300 seconds" "$WORK/config/Zavo-Log.txt" 2>/dev/null && break
    sleep 0.1
done
call() {
    curl -sk --max-time 60 --resolve local.ledgro.localhost:60342:127.0.0.1 https://local.ledgro.localhost:60342/api \
        -H "Referer: https://app.ledgro.localhost/page.html" -b "clientAuthToken=$TOKEN" \
        -d "namespace=scan&command=$1" -o "$WORK/answer.txt" -w '%{time_total}\n'
}
call listAvailableDevices >/dev/null
DEVICES=$(cat "$WORK/answer.txt")
call scan >/dev/null  # warm-up
for _ in $(seq "$RUNS"); do call scan; done | median >"$WORK/total.txt"
BYTES=$(tr -d '\r\n' <"$WORK/answer.txt" | wc -c)

TOTAL=$(cat "$WORK/total.txt"); SANE=$(cat "$WORK/sane.txt"); ENCODE=$(cat "$WORK/encode.txt")
printf 'devices: %s\n' "$DEVICES"
printf 'scan, A4 colour 300 dpi (2480 x 3507), median of %d: %.3f s end to end, answer %d Base64 characters\n' \
    "$RUNS" "$TOTAL" "$BYTES"
printf '  SANE (scanimage, same page):  %.3f s\n' "$SANE"
printf '  encoding (zavo-scan-encode):  %.3f s\n' "$ENCODE"
printf '  rest (helper channel, DIB/BMP, TLS/HTTP): %.3f s\n' "$(echo "$TOTAL - $SANE - $ENCODE" | bc -l)"
