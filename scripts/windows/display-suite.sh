#!/usr/bin/env bash
# The desktop backend's suite under Wine: it needs a display with a tray host, so it runs on an
# Xvfb of its own (a free display number, written to a FIFO), with trayer in it and a Wine prefix
# of its own whose explorer starts on that display. Then zavo.exe itself there, its icon's Help
# and Exit driven by tests_zavo_tray_display.exe. Skipped with a message only when Xvfb cannot
# start. Run by scripts/windows/test.sh in a network namespace of its own (zavo.exe binds the
# endpoint's port; the display's socket and Wine's server are made in there too).
#   WINDOWS_BUILD  the Windows build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine64=(setarch x86_64 -R /usr/lib/wine/wine64)

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
xvfb_pid="" tray_pid=""
. "$(dirname "$0")/wine-prefix.sh"
cleanup() {
  end_wine_prefix
  [ -z "$tray_pid" ] || kill "$tray_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 20 display <"$scratch/display" || true
if [ -z "$display" ]; then
  echo "windows: display test SKIPPED: Xvfb did not start ($(tail -n 1 "$scratch/xvfb.log" 2>/dev/null))"
  exit 0
fi
export DISPLAY=:$display
unset WAYLAND_DISPLAY
trayer --edge bottom --align right --widthtype pixel --width 100 --height 24 >"$scratch/trayer.log" 2>&1 &
tray_pid=$!
# Its panel shows once the tray has taken the tray selection; its first windows come before.
if ! timeout 20 xdotool search --sync --onlyvisible --name '^panel$' >/dev/null; then
  echo "windows: display test: the tray host did not start: $(tail -n 1 "$scratch/trayer.log")"
  exit 1
fi
# As for the other suites: the Wine server started first, its output going nowhere.
wineserver -p >/dev/null 2>&1
"${wine64[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
status=0
(cd "$WINDOWS_BUILD/bin" && timeout 600 "${wine64[@]}" ./tests_platform_display.exe </dev/null) || status=1

# A copy of zavo.exe beside its development files (the new prefix has no certificate of the
# user's), with the development settings; the driver starts it and waits for every step.
program=$scratch/zavo
mkdir -p "$program"
cp "$WINDOWS_BUILD/bin/zavo.exe" "$program/"
bash "$root/scripts/make-dev-files.sh" "$program" >/dev/null
win_program="Z:${program//\//\\}\\zavo.exe"
(cd "$WINDOWS_BUILD/bin" && ZAVO_TRAY_PROGRAM=$win_program timeout 300 "${wine64[@]}" ./tests_zavo_tray_display.exe \
  </dev/null) || status=1
exit $status
