#!/usr/bin/env bash
# The Windows build and its tests: the dependencies (scripts/windows/deps.sh, cached), the suites
# cross-built into ${BUILD_DIR:-build}-windows and run under Wine through CTest, in a Wine prefix
# made for this run. Fails when any test fails. Prints how long each part took.
#   BUILD_DIR  the Linux build folder the Windows one is named after (default: build)
#   JOBS       parallel jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${BUILD_DIR:-$root/build}-windows"
jobs=${JOBS:-$(nproc)}
# Without address-space randomisation: now and then a randomised layout holds the address Wine
# maps the shared user data at, and wine64 ends at once with status 1 ("failed to map the shared
# user data"), failing a test that never ran.
wine64=(setarch x86_64 -R /usr/lib/wine/wine64)

start=$SECONDS
deps=$("$root/scripts/windows/deps.sh")
deps_done=$SECONDS

# Libraries found in another dependency folder would stay in CMake's cache: start that anew.
fresh=()
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^ZAVO_WINDOWS_DEPS:[A-Z]*=$deps\$" "$build/CMakeCache.txt"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DZAVO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(IFS=';' && echo "${wine64[*]}")" >/dev/null
ninja -C "$build" -j "$jobs"
build_done=$SECONDS

# A prefix of this run's own; the Mono and Gecko installers are not wanted, nor a display.
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# Wine's background processes keep the standard output they were started with open: started
# here once, with it going nowhere, they never hold a test's output (CTest's test listing
# waits for its end). The server stays up between the suites.
wineserver -p
"${wine64[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
# Wine's manager loads the sources it knows by name only: ours goes in as its SANE source, with
# the virtual scanners of the Windows suites beside it.
twain_dir="$WINEPREFIX/drive_c/windows/twain_64"
if [ -f "$build/bin/zavo-virtual.ds" ]; then
  mkdir -p "$twain_dir"
  cp "$build/bin/zavo-virtual.ds" "$twain_dir/sane.ds"
  cp "$root/tests/twain/win32/zavo-twain.ini" "$twain_dir/zavo-twain.ini"
fi
prefix_done=$SECONDS

# A zone with daylight-saving rules, so the time-zone test sees a bias that is not zero.
if [ -e /usr/share/zoneinfo/America/New_York ]; then
  export TZ=America/New_York
fi
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
echo "windows: dependencies $((deps_done - start)) s, build $((build_done - deps_done)) s," \
  "Wine prefix $((prefix_done - build_done)) s, tests $((SECONDS - prefix_done)) s, total $((SECONDS - start)) s"
exit $status
