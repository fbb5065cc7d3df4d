#!/usr/bin/env bash
# The Windows build and its tests: the dependencies (scripts/windows/deps.sh, cached), the suites
# cross-built into ${BUILD_DIR:-build}-windows and run under Wine through CTest, and Linux's
# end-to-end suites of the information module, the gateway, scanning and the life cycle against
# zavo.exe under Wine, in a Wine prefix made for this run (scripts/windows/suites.sh), then the
# desktop backend's suite and zavo.exe's tray icon on a virtual display with a tray host
# (scripts/windows/display-suite.sh). Fails when any test fails. Prints how long each part took.
#   BUILD_DIR  the Linux build folder the Windows one is named after (default: build); its
#              end-to-end client suites are built there
#   JOBS       parallel jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${BUILD_DIR:-$root/build}-windows"
jobs=${JOBS:-$(nproc)}
# Without address-space randomisation (setarch -R, in the emulator and in suites.sh): now and then
# a randomised layout holds the address Wine maps the shared user data at, and wine64 ends at once
# with status 1 ("failed to map the shared user data"), failing a test that never ran.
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
# The 32-bit side (zavo-scan32.exe, the i686 data source) into the same bin folder.
JOBS=$jobs "$root/scripts/windows/build32.sh" "$build"
installer=$("$root/scripts/windows/installer.sh" "$build")
build_done=$SECONDS

# The clients of the end-to-end run are Linux's suites, from the Linux build the Windows one is
# named after (made here, with those suites alone, when there is none yet).
linux="${BUILD_DIR:-$root/build}"
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=ON >/dev/null
fi
ninja -C "$linux" -j "$jobs" tests_modules_info_e2e tests_gateway_e2e tests_modules_scan_e2e tests_app_e2e
linux_done=$SECONDS

# The suites bind loopback ports (zavo.exe the endpoint's own): in a network namespace of their
# own where the system allows one, else holding the lock of the endpoint's port.
if "$root/scripts/in-own-network.sh" true 2>/dev/null; then
  isolate=("$root/scripts/in-own-network.sh")
else
  isolate=(flock /tmp/zavo-port-60342.lock)
fi
status=0
WINDOWS_BUILD="$build" LINUX_BUILD="$linux" INSTALLER="$installer" JOBS="$jobs" WINE_SANE="$deps/wine-sane-ds" \
  "${isolate[@]}" bash "$root/scripts/windows/suites.sh" || status=1
suites_done=$SECONDS
# The desktop backend and zavo.exe on a virtual display with a tray host: in a namespace of their
# own as well (zavo.exe binds the endpoint's port; the script starts the display in there).
WINDOWS_BUILD="$build" "${isolate[@]}" bash "$root/scripts/windows/display-suite.sh" || status=1
echo "windows: dependencies $((deps_done - start)) s, build $((build_done - deps_done)) s," \
  "Linux client $((linux_done - build_done)) s, suites $((suites_done - linux_done)) s," \
  "display test $((SECONDS - suites_done)) s, total $((SECONDS - start)) s"
exit $status
