#!/usr/bin/env bash
# Zavo's resident memory (VmRSS of /proc/PID/status, in KiB) around scans of a virtual A4 scanner
# at 600 dpi in colour (4960 x 7016 pixels, 104 MB of pixels, the page bound) through the endpoint:
#   idle      after start and a listing
#   1 scan    the peak during one scanWithSettings of the whole page, and the figure after it
#   12 scans  the same for 12 concurrent ones (they wait in line for the scanner)
#   after     the first figure within 10 MB of idle, watched for up to AFTER_S seconds (default 5),
#             with the seconds it took; each figure is printed beside idle
# The page is answered as JPEG and as PNG (the other encoder's blocks). ZAVO_BIN of another build
# run in the same session is the peer to compare with.
# Target: after every scan, back within 10 MB of idle within a few seconds.
#
#   flock /tmp/zavo-port-60342.lock bench/scan-memory/run.sh   (BUILD_DIR=build-bench; or
#                                                               ZAVO_BIN=a folder with zavo,
#                                                               libzavo-twain-dsm.so, zavo-token
#                                                               already built, e.g. of another
#                                                               branch, to compare)
#
# Binds port 60342 on loopback. Needs curl and openssl.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
AFTER_S=${AFTER_S:-5}
CONCURRENT=${CONCURRENT:-12}
for tool in curl openssl; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

source "$ROOT/bench/private-zavo.sh"
private_zavo_folder memory
BIN=${ZAVO_BIN:-$BUILD_DIR/bin}
if [[ -z ${ZAVO_BIN:-} ]]; then
    if ! { [[ -f $BUILD_DIR/build.ninja ]] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release; } \
        >"$WORK/build.log" 2>&1 || ! ninja -C "$BUILD_DIR" -j4 zavo zavo_twain_dsm zavo-token >>"$WORK/build.log" 2>&1; then
        cat "$WORK/build.log" >&2
        exit 1
    fi
fi

# A private zavo: its own folder, certificate, token key, sources and data folders.
private_zavo_files "$BIN" libzavo-twain-dsm.so
cat >"$WORK/bin/zavo-twain.ini" <<'INI'
[Sources]
Sane=off
[Virtual:A4 Fine]
Width=4960
Height=7016
Resolution=600
Modes=color
INI

private_zavo_start
call listAvailableDevices >/dev/null
[[ $(cat "$WORK/answer.txt") == '{"deviceNames":["A4 Fine"]}' ]] || { echo "no scanner: $(cat "$WORK/answer.txt")" >&2; exit 1; }
IDLE_KIB=$(kib VmRSS)
printf '%-26s %8s KiB\n' "idle" "$IDLE_KIB"

# The peak of the scans, and the figure within 10 MB of idle (or the last one) after them.
measure() {
    local name=$1 n=$2 i
    echo 5 >"/proc/$ZAVO_PID/clear_refs"
    for i in $(seq "$n"); do
        call scanWithSettings "colorMode=color&resolution=600&format=$FORMAT" "$WORK/answer-$i.txt" >/dev/null &
    done
    wait $(jobs -p | grep -v "^$ZAVO_PID\$") 2>/dev/null || true
    local bad=0
    for i in $(seq "$n"); do
        grep -q '"format":"'$FORMAT'", "width":4960, "height":7016' "$WORK/answer-$i.txt" || bad=$((bad + 1))
    done
    local peak=$(kib VmHWM) after=$(kib VmRSS) ms=0
    while ((after > IDLE_KIB + 10240 && ms < AFTER_S * 1000)); do
        sleep 0.1
        ms=$((ms + 100))
        after=$(kib VmRSS)
    done
    local answer=$(stat -c %s "$WORK/answer-1.txt")
    printf '%-26s %8s KiB peak, %8s KiB after %4.1f s (idle + %s KiB); answers of %s bytes, %s wrong\n' \
        "$name" "$peak" "$after" "$(awk -v m=$ms 'BEGIN { print m / 1000 }')" "$((after - IDLE_KIB))" "$answer" "$bad"
    rm -f "$WORK"/answer-*.txt
}
for FORMAT in jpeg png; do
    measure "$FORMAT: 1 scan" 1
    measure "$FORMAT: $CONCURRENT concurrent scans" "$CONCURRENT"
    measure "$FORMAT: 1 scan again" 1
done
