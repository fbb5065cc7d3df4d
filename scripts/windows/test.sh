#!/usr/bin/env bash
# The Windows build and its tests: the dependencies (scripts/windows/deps.sh, cached), the suites
# cross-built into ${BUILD_DIR:-build}-windows and run under Wine through CTest, in a Wine prefix
# made for this run, then the desktop backend's suite on a virtual display with a tray host.
# Fails when any test fails. Prints how long each part took.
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
xvfb_pid="" tray_pid="" display_prefix=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$display_prefix" ] || WINEPREFIX=$display_prefix wineserver -k 2>/dev/null || true
  [ -z "$tray_pid" ] || kill "$tray_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# Wine's background processes keep the standard output they were started with open: started
# here once, with it going nowhere, they never hold a test's output (CTest's test listing
# waits for its end). The server stays up between the suites.
wineserver -p
"${wine64[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
prefix_done=$SECONDS

# A zone with daylight-saving rules, so the time-zone test sees a bias that is not zero.
if [ -e /usr/share/zoneinfo/America/New_York ]; then
  export TZ=America/New_York
fi
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
suites_done=$SECONDS

# The desktop backend's suite needs a display with a tray host: an Xvfb of this run's own (it
# takes a free display number and writes it to the FIFO), trayer in it, and a Wine prefix of
# its own, whose explorer starts on that display (the suites' one has none).
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 20 display <"$scratch/display" || true
if [ -z "$display" ]; then
  echo "windows: display test SKIPPED: Xvfb did not start ($(tail -n 1 "$scratch/xvfb.log" 2>/dev/null))"
else
  export DISPLAY=:$display
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 24 >"$scratch/trayer.log" 2>&1 &
  tray_pid=$!
  display_prefix=$scratch/display-prefix
  mkdir -p "$display_prefix"
  # Its panel shows once the tray has taken the tray selection; its first windows come before.
  if ! timeout 20 xdotool search --sync --onlyvisible --name '^panel$' >/dev/null; then
    echo "windows: display test: the tray host did not start: $(tail -n 1 "$scratch/trayer.log")"
    status=1
  else
    WINEPREFIX=$display_prefix wineserver -p >/dev/null 2>&1
    WINEPREFIX=$display_prefix "${wine64[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
    (cd "$build/bin" && WINEPREFIX=$display_prefix timeout 600 "${wine64[@]}" ./tests_platform_display.exe \
      </dev/null) || status=1
  fi
  unset DISPLAY
fi
echo "windows: dependencies $((deps_done - start)) s, build $((build_done - deps_done)) s," \
  "Wine prefix $((prefix_done - build_done)) s, tests $((suites_done - prefix_done)) s," \
  "display test $((SECONDS - suites_done)) s, total $((SECONDS - start)) s"
exit $status
