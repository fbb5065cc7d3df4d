#!/usr/bin/env bash
# The Windows suites under Wine, run by scripts/windows/test.sh inside a network namespace of
# their own (Wine's server owns the sockets of every Wine program, so it is started in here too):
# the cross-built suites through CTest, then Linux's end-to-end suite of the information module
# against zavo.exe (tests/support/endpoint/ProgramEndpoint.h). Prints how long each part took.
#   WINDOWS_BUILD  the Windows build folder;  LINUX_BUILD  the Linux one with the client suite
#   JOBS           parallel CTest jobs
set -euo pipefail
wine64=(setarch x86_64 -R /usr/lib/wine/wine64)
start=$SECONDS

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
prefix_done=$SECONDS

# A zone with daylight-saving rules, so the time-zone test sees a bias that is not zero.
if [ -e /usr/share/zoneinfo/America/New_York ]; then
  export TZ=America/New_York
fi
status=0
(cd "$WINDOWS_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600) || status=1
ctest_done=$SECONDS

# The user's roaming application data of the prefix, where zavo.exe writes its log.
appdata=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)/AppData/Roaming
ZAVO_E2E_PROGRAM="$WINDOWS_BUILD/bin/zavo.exe" ZAVO_E2E_RUNNER="$(command -v setarch) x86_64 -R /usr/lib/wine/wine64" \
  ZAVO_E2E_LOG="$appdata/Zavo-Log.txt" "$LINUX_BUILD/bin/tests_modules_info_e2e" </dev/null || status=1
echo "windows suites: Wine prefix $((prefix_done - start)) s, cross-built suites $((ctest_done - prefix_done)) s," \
  "zavo.exe end to end $((SECONDS - ctest_done)) s"
exit $status
