#!/usr/bin/env bash
# Time of one "scan" through the endpoint for SANE's test backend scanning an A4 page (210 x 297
# mm) in colour at 300 dpi (2480 x 3507 pixels), against its parts and a user's shell pipeline,
# all timed in the same rounds (one of each per round), and zavo's resident memory:
#   SANE      scanimage reading the same page from the same backend into /dev/null
#   encoding  zavo-scan-encode turning a BMP of the page's size into the answer text
#   rest      the end-to-end median minus the two (helper channel, hand-over, TLS and HTTP)
#   pipeline  scanimage | convert -resize 900x800 -quality 92 | base64
#   memory    idle (after start and a listing), peak during the scans, and after them
# Targets: end to end at most 1.25 x (SANE + encoding) and 0.3 x the pipeline; peak under 2.5 x
# the page's raw size; within 10 MB of idle once the last page's block, kept mapped for the next
# scan, has gone unused for its idle time (10 s).
# Then "scanDocument" of the test backend's feeder (10 A4 pages, grey, 200 dpi) as one PDF in
# Base64, end to end, against the same document from a shell: scanimage --batch writing JPEG pages,
# img2pdf joining them, base64 (DOC_RUNS rounds, default 5). Target: at most the shell's time.
#
#   flock /tmp/zavo-port-60342.lock bench/sane-scan/run.sh   (BUILD_DIR=build-bench, RUNS=7;
#                                                             BENCH_DEBUG=1 prints every round)
#
# Binds port 60342 on loopback. Needs curl, openssl, sane-utils (scanimage), imagemagick and img2pdf.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-7}
CONVERT=/usr/bin/convert
for tool in curl openssl scanimage base64 $CONVERT /usr/bin/identify img2pdf pdfinfo; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

source "$ROOT/bench/private-zavo.sh"
private_zavo_folder sane
if ! { [[ -f $BUILD_DIR/build.ninja ]] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release; } \
    >"$WORK/build.log" 2>&1 ||
    ! ninja -C "$BUILD_DIR" -j8 zavo zavo_twain_dsm zavo_sane_helper zavo-token zavo-scan-encode zavo-bench-page \
        >>"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi

# A private zavo: its own folder, certificate, token key, SANE configuration and data folders.
private_zavo_files "$BUILD_DIR/bin" libzavo-twain-dsm.so zavo-sane-helper
mkdir -p "$WORK/sane"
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
# Wall time of a command in seconds.
timed() {
    local start=$EPOCHREALTIME
    "$@"
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", e - s }'
}

"$BUILD_DIR/bin/zavo-bench-page" 2480 3507 "$WORK/page.bmp" "$WORK/page.ppm"
# SANE's test backend now and then hangs in its reader thread: such a peer run is ended after 10 s
# and run again (the round's figure is then an outlier, which the median passes over).
sane_alone() {
    timeout 10 scanimage -d test:0 --format=pnm >/dev/null || timeout 10 scanimage -d test:0 --format=pnm >/dev/null
}
encode_alone() { "$BUILD_DIR/bin/zavo-scan-encode" "$WORK/page.bmp" "$WORK/enc.txt"; }
pipeline_once() {
    timeout 10 scanimage -d test:0 --format=pnm | "$CONVERT" pnm:- -resize 900x800 -quality 92 jpg:- | base64 >"$WORK/pipe.txt"
}
pipeline() { pipeline_once || pipeline_once; }

# End to end.
private_zavo_start
call listAvailableDevices >/dev/null
DEVICES=$(cat "$WORK/answer.txt")
IDLE_KIB=$(kib VmRSS)
echo 5 >"/proc/$ZAVO_PID/clear_refs"  # the peak from here on

# One warm-up of each, then the rounds.
sane_alone; encode_alone; pipeline; call scan >/dev/null
for _ in $(seq "$RUNS"); do
    timed sane_alone >>"$WORK/sane.txt"
    timed encode_alone >>"$WORK/encode.txt"
    call scan >>"$WORK/total.txt"
    timed pipeline >>"$WORK/pipeline.txt"
done
PEAK_KIB=$(kib VmHWM)
BYTES=$(tr -d '\r\n' <"$WORK/answer.txt" | wc -c)
SIZE=$(tr -d '\r\n' <"$WORK/answer.txt" | base64 -d | /usr/bin/identify -format '%wx%h' - 2>/dev/null || echo none)
# Memory must go back by itself: watch it for up to 15 seconds (the kept block's 10 and 5 more).
AFTER_KIB=$(kib VmRSS)
AFTER_MS=0
while ((AFTER_KIB > IDLE_KIB + 10240 && AFTER_MS < 15000)); do
    sleep 0.1
    AFTER_MS=$((AFTER_MS + 100))
    AFTER_KIB=$(kib VmRSS)
done

# The document: zavo's scanDocument against scanimage --batch + img2pdf + base64, in the same rounds.
DOC_RUNS=${DOC_RUNS:-5}
DOC_ARGS="source=feeder&colorMode=gray&resolution=200"
doc_shell_once() {
    rm -rf "$WORK/batch" && mkdir "$WORK/batch"
    timeout 30 scanimage -d test:0 --source "Automatic Document Feeder" --mode Gray --resolution 200 --format=jpeg \
        --batch="$WORK/batch/p%02d.jpg" 2>/dev/null
    img2pdf "$WORK/batch"/p*.jpg -o "$WORK/batch/doc.pdf" && base64 -w0 "$WORK/batch/doc.pdf" >"$WORK/batch/doc.txt"
}
doc_shell() { doc_shell_once || doc_shell_once; }
call scanDocument "$DOC_ARGS" "$WORK/doc.json" >/dev/null
doc_shell
for _ in $(seq "$DOC_RUNS"); do
    call scanDocument "$DOC_ARGS" "$WORK/doc.json" >>"$WORK/doc-total.txt"
    timed doc_shell >>"$WORK/doc-shell.txt"
done
DOC_PAGES=$(sed -n 's/.*"pages":\([0-9]*\).*/\1/p' "$WORK/doc.json")
sed -n 's/.*"data":"\([^"]*\)".*/\1/p' "$WORK/doc.json" | base64 -d >"$WORK/doc.pdf" 2>/dev/null || true
DOC_INFO=$(pdfinfo "$WORK/doc.pdf" 2>/dev/null | awk -F': *' '/^Pages|^Page size/ { printf "%s%s", sep, $2; sep = ", " }')
SHELL_PAGES=$(pdfinfo "$WORK/batch/doc.pdf" 2>/dev/null | awk -F': *' '/^Pages/ { print $2 }')

if [[ -n ${BENCH_DEBUG:-} ]]; then
    echo "rounds (s): SANE, encoding, end to end, pipeline" >&2
    paste "$WORK/sane.txt" "$WORK/encode.txt" "$WORK/total.txt" "$WORK/pipeline.txt" >&2
fi
TOTAL=$(median <"$WORK/total.txt")
SANE=$(median <"$WORK/sane.txt")
ENCODE=$(median <"$WORK/encode.txt")
PIPE=$(median <"$WORK/pipeline.txt")
RAW=$((2480 * 3507 * 3))
printf 'devices: %s\n' "$DEVICES"
printf 'scan, A4 colour 300 dpi (2480 x 3507), median of %d rounds: %.1f ms end to end, answer %d Base64 characters, JPEG %s\n' \
    "$RUNS" "$(echo "$TOTAL * 1000" | bc -l)" "$BYTES" "$SIZE"
awk -v t="$TOTAL" -v s="$SANE" -v e="$ENCODE" -v p="$PIPE" -v idle="$IDLE_KIB" -v peak="$PEAK_KIB" \
    -v after="$AFTER_KIB" -v ms="$AFTER_MS" -v raw="$RAW" 'BEGIN {
    printf "  SANE (scanimage, same page):  %6.1f ms\n", s * 1000
    printf "  encoding (zavo-scan-encode):  %6.1f ms\n", e * 1000
    printf "  rest (helper channel, hand-over, TLS/HTTP): %.1f ms\n", (t - s - e) * 1000
    printf "  shell pipeline (scanimage | convert | base64): %.1f ms\n", p * 1000
    printf "end to end / (SANE + encoding) = %.2f (target <= 1.25); end to end / pipeline = %.2f (target <= 0.3)\n", t / (s + e), t / p
    printf "zavo resident: idle %.1f MiB, peak during the scans %.1f MiB = %.2f x the page'"'"'s %.1f MiB (target < 2.5), after the scans %.1f MiB (%d ms later; target within 10 MB of idle)\n", idle / 1024, peak / 1024, peak * 1024 / raw, raw / 1048576, after / 1024, ms
    ok = t <= 1.25 * (s + e) && t <= 0.3 * p && peak * 1024 < 2.5 * raw && after <= idle + 10240
    print ok ? "targets: met" : "targets: NOT met"
}'
DOC_TOTAL=$(median <"$WORK/doc-total.txt")
DOC_SHELL=$(median <"$WORK/doc-shell.txt")
awk -v t="$DOC_TOTAL" -v p="$DOC_SHELL" -v n="$DOC_RUNS" -v pages="$DOC_PAGES" -v info="$DOC_INFO" \
    -v bytes="$(wc -c <"$WORK/doc.json")" -v shellpages="$SHELL_PAGES" -v shellbytes="$(wc -c <"$WORK/batch/doc.txt")" 'BEGIN {
    printf "scanDocument, feeder, A4 grey 200 dpi, median of %d rounds: %.1f ms end to end for %s pages (%s; answer %.1f MiB)\n", n, t * 1000, pages, info, bytes / 1048576
    printf "  scanimage --batch + img2pdf + base64 (%s pages, %.1f MiB; its JPEG quality 75, ours 92): %.1f ms; end to end / shell = %.2f (target <= 1)\n", shellpages, shellbytes / 1048576, p * 1000, t / p
    print (t <= p && pages == 10) ? "document target: met" : "document target: NOT met"
}'
