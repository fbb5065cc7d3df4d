#!/usr/bin/env bash
# The scan pipeline benchmark: one 3300 x 2550 24-bit page (a US Letter scan at 300 dpi) turned
# into the 900 x 695 JPEG of the "scan" answer, timed as whole processes, against ImageMagick and
# libvips doing the same reduction on the same pixels in the same run.
#
#   bench/scan-pipeline/run.sh            (BUILD_DIR=build-bench, RUNS=9, CORE=2 by default)
#
# Needs the Debian packages imagemagick, libvips-tools and time (scripts/apt-packages.txt).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-9}
CORE=${CORE:-2}
WIDTH=3300
HEIGHT=2550

CONVERT=/usr/bin/convert
VIPS=/usr/bin/vips
GNU_TIME=/usr/bin/time
for tool in "$CONVERT:imagemagick" "$VIPS:libvips-tools" "$GNU_TIME:time" "/usr/bin/taskset:util-linux"; do
    if [[ ! -x ${tool%%:*} ]]; then
        echo "missing ${tool%%:*}: install the Debian package ${tool##*:}" >&2
        exit 1
    fi
done

WORK=$(mktemp -d /tmp/zavo-bench-scan-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# A release build of our two programs, in its own folder; its output only on failure.
if ! { [[ -f $BUILD_DIR/build.ninja ]] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release; } \
    >"$WORK/build.log" 2>&1 || ! ninja -C "$BUILD_DIR" -j8 zavo-scan-encode zavo-bench-page >>"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
ZAVO=$BUILD_DIR/bin/zavo-scan-encode
"$BUILD_DIR/bin/zavo-bench-page" $WIDTH $HEIGHT "$WORK/page.bmp" "$WORK/page.ppm"
BMP_BYTES=$(stat -c %s "$WORK/page.bmp")

# The three commands, each writing its own output.
run_zavo() { "$@" "$ZAVO" "$WORK/page.bmp" "$WORK/zavo.txt"; }
run_magick() { "$@" "$CONVERT" "$WORK/page.bmp" -filter Cubic -resize 900x800 -quality 92 "$WORK/magick.jpg"; }
run_vips() { "$@" "$VIPS" resize "$WORK/page.ppm" "$WORK/vips.jpg[Q=92]" 0.2727 --kernel cubic; }

# Median wall time in milliseconds of RUNS runs (after one warm-up run that fills the caches).
median_ms() {
    local fn=$1
    shift
    "$fn" "$@"
    local times=()
    for ((i = 0; i < RUNS; i++)); do
        local start=$EPOCHREALTIME
        "$fn" "$@"
        local end=$EPOCHREALTIME
        times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) * 1000 }')")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Peak resident memory in KiB of one run.
peak_kib() {
    local fn=$1
    shift
    "$fn" "$GNU_TIME" -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

declare -A ALL ONE PEAK
for name in zavo magick vips; do
    ALL[$name]=$(median_ms "run_$name")
    ONE[$name]=$(median_ms "run_$name" taskset -c "$CORE")
    PEAK[$name]=$(peak_kib "run_$name" taskset -c "$CORE")
done

# The answer must be a real JPEG of the expected size.
tr -d '\r\n' <"$WORK/zavo.txt" | base64 -d >"$WORK/zavo.jpg"
ZAVO_SIZE=$(/usr/bin/identify -format '%wx%h' "$WORK/zavo.jpg")

echo "scan pipeline: ${WIDTH}x${HEIGHT} 24-bit BMP ($BMP_BYTES bytes) -> 900x695 JPEG q92; median of $RUNS runs"
printf '%-12s %14s %16s %14s\n' tool "all cores ms" "one core ms" "peak MiB"
for name in zavo magick vips; do
    printf '%-12s %14s %16s %14s\n' "$name" "${ALL[$name]}" "${ONE[$name]}" \
        "$(awk -v k="${PEAK[$name]}" 'BEGIN { printf "%.1f", k / 1024 }')"
done
echo "zavo answer: $(stat -c %s "$WORK/zavo.txt") Base64 characters, JPEG $ZAVO_SIZE"
awk -v z="${ONE[zavo]}" -v m="${ONE[magick]}" -v v="${ONE[vips]}" -v p="${PEAK[zavo]}" -v b="$BMP_BYTES" 'BEGIN {
    printf "one core: ImageMagick / zavo = %.1fx (target >= 10x), libvips / zavo = %.1fx (target >= 3x)\n", m / z, v / z
    printf "zavo peak memory = %.2fx the BMP (target < 3x)\n", p * 1024 / b
    ok = (m / z >= 10) && (v / z >= 3) && (p * 1024 < 3 * b)
    print ok ? "targets: met" : "targets: NOT met"
}'
[[ $ZAVO_SIZE == 900x695 ]] || { echo "unexpected answer size $ZAVO_SIZE" >&2; exit 1; }
