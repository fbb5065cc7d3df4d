#!/usr/bin/env bash
# The Windows suites under Wine, run by scripts/windows/test.sh inside a network namespace of
# their own (Wine's server owns the sockets of every Wine program, so it is started in here too):
# the cross-built suites through CTest, Linux's end-to-end suites of the information module, the
# gateway, scanning and the life cycle against zavo.exe (tests/support/endpoint/ProgramEndpoint.h),
# then the installer's install and uninstall. Prints how long each part took.
#   WINDOWS_BUILD  the Windows build folder;  LINUX_BUILD  the Linux one with the client suite
#   INSTALLER      the installer (scripts/windows/installer.sh);  JOBS  parallel CTest jobs
#   WINE_SANE      Wine's own sane.ds (scripts/windows/wine-sane-ds.sh), for its scan suite
set -euo pipefail
wine64=(setarch x86_64 -R /usr/lib/wine/wine64)
start=$SECONDS

# A prefix of this run's own; the Mono and Gecko installers are not wanted, nor a display, nor
# Wine's camera source (its manager would list it beside our scanners).
scratch=$(mktemp -d)
# A WoW64 prefix: the 32-bit scan helper and its manager run in it beside the 64-bit programs.
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,gphoto2.ds="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
. "$(dirname "$0")/wine-prefix.sh"
cleanup() {
  end_wine_prefix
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
if [ -f "$WINDOWS_BUILD/bin/zavo-virtual.ds" ]; then
  mkdir -p "$twain_dir"
  cp "$WINDOWS_BUILD/bin/zavo-virtual.ds" "$twain_dir/sane.ds"
  cp "$(dirname "$0")/../../tests/twain/win32/zavo-twain.ini" "$twain_dir/zavo-twain.ini"
fi
# The 32-bit manager's folder gets the i686 build of the same source with scanners of its own
# names (scripts/windows/build32.sh put it beside the 64-bit programs).
require_wow64_prefix
twain32_dir="$WINEPREFIX/drive_c/windows/twain_32"
mkdir -p "$twain32_dir"
cp "$WINDOWS_BUILD/bin/zavo-virtual32.ds" "$twain32_dir/sane.ds"
cp "$(dirname "$0")/../../tests/twain/win32/zavo-twain32.ini" "$twain32_dir/zavo-twain.ini"
prefix_done=$SECONDS

# A zone with daylight-saving rules, so the time-zone test sees a bias that is not zero.
if [ -e /usr/share/zoneinfo/America/New_York ]; then
  export TZ=America/New_York
fi
status=0
(cd "$WINDOWS_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600) || status=1
ctest_done=$SECONDS

# Linux's end-to-end suites compare zavo.exe's listings with the 64-bit sources their cases
# write: the 32-bit side's scanners leave the prefix for them.
rm -f "$twain32_dir/sane.ds" "$twain32_dir/zavo-twain.ini"

# The user's roaming application data of the prefix, where zavo.exe writes its log.
wine_user=$(basename "$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)")
appdata=$WINEPREFIX/drive_c/users/$wine_user/AppData/Roaming
export ZAVO_E2E_PROGRAM="$WINDOWS_BUILD/bin/zavo.exe" ZAVO_E2E_LOG="$appdata/Zavo-Log.txt"
export ZAVO_E2E_RUNNER="$(command -v setarch) x86_64 -R /usr/lib/wine/wine64"
"$LINUX_BUILD/bin/tests_modules_info_e2e" </dev/null || status=1
# The gateway's answers and log entries (its browser tests need the Linux program).
"$LINUX_BUILD/bin/tests_gateway_e2e" --gtest_filter='Requests/GatewayE2E.*' </dev/null || status=1
# Scanning through Wine's twain_32.dll from our data source, whose zavo-twain.ini each test
# writes. Left out: the missing manager (the program always has the machine's, and its message
# box is the program's own) and the SANE suite.
export ZAVO_E2E_TWAIN=$twain_dir
scan_e2e='ScanModuleE2E.*:*/ScanModuleNoImageE2E.*:*/ScanCapabilitiesE2E.*:*/ScanPageE2E.*:*/ScanRefusalE2E.*'
scan_e2e+=':*/ScanFailureE2E.*:*/ScanOnePageE2E.*:*/ScanLeftToTheSourceE2E.*'
scan_e2e+=':*/ScanAreaE2E.*'
scan_e2e+='-ScanModuleE2E.WithoutTheManagerTheListIsEmptyAndTheBoxWasShown'
"$LINUX_BUILD/bin/tests_modules_scan_e2e" --gtest_filter="$scan_e2e" </dev/null || status=1
# Through both of the machine's managers: the i686 source goes back into twain_32, and these
# cases write its scanners as they write the 64-bit side's.
cp "$WINDOWS_BUILD/bin/zavo-virtual32.ds" "$twain32_dir/sane.ds"
ZAVO_E2E_TWAIN32=$twain32_dir "$LINUX_BUILD/bin/tests_modules_scan_e2e" --gtest_filter='ScanBothManagersE2E.*:*/ScanBothManagersSideE2E.*' \
  </dev/null || status=1
rm -f "$twain32_dir/sane.ds" "$twain32_dir/zavo-twain.ini"
# Scanning through Wine's own SANE source (scripts/windows/wine-sane-ds.sh), a data source no one
# here wrote, in our source's place for these cases, over SANE's test backend; WINEDLLPATH lets
# Wine find its unix half. Files the program maps are replaced, never written into.
if [ -n "${WINE_SANE:-}" ]; then
  if [ -f "$WINE_SANE/x86_64-windows/sane.ds" ] && [ -f "$twain_dir/sane.ds" ]; then
    cp "$twain_dir/sane.ds" "$scratch/zavo-virtual.ds"
    cp --remove-destination "$WINE_SANE/x86_64-windows/sane.ds" "$twain_dir/sane.ds"
    WINEDLLPATH=$WINE_SANE ZAVO_E2E_WINE_SANE=1 "$LINUX_BUILD/bin/tests_modules_scan_e2e" \
      --gtest_filter='WineSaneE2E.*' </dev/null || status=1
    cp --remove-destination "$scratch/zavo-virtual.ds" "$twain_dir/sane.ds"
  else
    echo "Wine's sane.ds is not in $WINE_SANE: its scan suite cannot run"
    status=1
  fi
fi
# The life cycle: a banner per run, a second copy ending at once on the named mutex, Ctrl+C ending
# with status 0, a taken port. The others are Linux's: the session folder of the lock, XDG
# folders, NSS databases.
lifecycle='Lifecycle.TwoRunsInARow*:Lifecycle.ASecondCopyInTheSameSession*:Lifecycle.PortTaken*'
lifecycle+=':Lifecycle.ASignalEndsZavoWithinSecondsWhileADriverHangs'
"$LINUX_BUILD/bin/tests_app_e2e" --gtest_filter="$lifecycle" </dev/null || status=1
unset ZAVO_E2E_PROGRAM ZAVO_E2E_LOG ZAVO_E2E_RUNNER ZAVO_E2E_TWAIN
e2e_done=$SECONDS

# The installer, as a user meets it with Zavo running: a silent install of an older build and its
# Zavo started; a silent upgrade while it runs, which must end it, replace every file and start
# the new Zavo; the uninstaller while that one runs, which must leave no file and no Zavo, take the
# authority out of the user's root store and keep the user's log and certificate; last a silent
# install that starts nothing, and an uninstall in place (_?=: the uninstaller then waits for its
# work instead of running from a copy) with /REMOVEDATA, which removes those too.
passed=0 failed=0
check() {
  if "${@:2}" >/dev/null 2>&1 </dev/null; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "installer: FAILED: $1"; fi
}
# Polls for a state with a bound: until CONDITION... holds, at most SECONDS.
within() {
  local end=$((SECONDS + $1))
  until "${@:2}"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion'
local_programs=$WINEPREFIX/drive_c/users/$wine_user/AppData/Local/Programs/Zavo
start_menu="$appdata/Microsoft/Windows/Start Menu/Programs/Zavo.lnk"
carried=$WINDOWS_BUILD/installer-files  # the stripped programs the installer carries (installer.sh)
programs=(zavo.exe zavo-cert.exe zavo-virtual.ds zavo-scan32.exe)
demo_ini=$(dirname "$0")/../../packaging/windows/zavo-twain.ini
# Every file of the program's folder is the one of FOLDER (the uninstaller aside), and none is missing.
holds_the_files_of() {
  local f
  [ "$(cd "$local_programs" && ls | grep -vx uninstall.exe | sort)" = "$(printf '%s\n' "${programs[@]}" zavo-twain.ini | sort)" ] || return 1
  for f in "${programs[@]}"; do
    [ "$(sha256sum <"$local_programs/$f")" = "$(sha256sum <"$1/$f")" ] || return 1
  done
  cmp "$demo_ini" "$local_programs/zavo-twain.ini"
}
# The endpoint answers over TLS with a certificate of the user's authority for its name.
answers() {
  curl -s -o /dev/null --max-time 5 --cacert "$appdata/zavo/zavo-ca.pem" \
    --resolve local.ledgro.localhost:60342:127.0.0.1 https://local.ledgro.localhost:60342/
}
not() { ! "$@"; }
# Whether a process of this shell has ended (a child that has ended stays a zombie until reaped).
ended() {
  [ ! -e "/proc/$1" ] || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"
}
# A Wine process whose program is in the installed folder: its command line names it.
zavo_runs() {
  grep -qas 'AppData\\Local\\Programs\\Zavo\\zavo' /proc/[0-9]*/cmdline
}
# The user's root store holds the certificate of this SHA-1 (Wine keeps the store in the registry).
in_root_store() {
  [ -n "$1" ] && "${wine64[@]}" reg query "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$1"
}

# The older build: the same programs with bytes after their images (the loader ignores them), so
# that every program the upgrade replaces differs.
old=$scratch/old
mkdir -p "$old"
for f in "${programs[@]}"; do
  cp "$carried/$f" "$old/$f"
  printf 'older build' >>"$old/$f"
done
check "the older build's installer is made" makensis -V2 -DVERSION=0.9 -DBIN="$old" -DOUT="$scratch/old-setup.exe" \
  "$(dirname "$0")/../../packaging/windows/zavo.nsi"

check "the installer ends well" "${wine64[@]}" "$scratch/old-setup.exe" /S
check "the program's files are in the user's program folder" holds_the_files_of "$old"
check "a silent install starts no Zavo" not zavo_runs
check "the Start menu has its entry" test -f "$start_menu"
check "the Run key starts it at login" "${wine64[@]}" reg query "$user_key\\Run" /v Zavo
check "it is listed for uninstalling" "${wine64[@]}" reg query "$user_key\\Uninstall\\Zavo" /v UninstallString
"${wine64[@]}" "$local_programs/zavo.exe" --headless >/dev/null 2>&1 </dev/null &
older_zavo=$!
check "the older Zavo answers" within 90 answers
authority=$(openssl x509 -in "$appdata/zavo/zavo-ca.pem" -noout -fingerprint -sha1 2>/dev/null | sed 's/.*=//; s/://g' || true)
check "its authority is in the user's root store" in_root_store "$authority"

# A Zavo that ends through its own exit path unloads its modules; one ended by force does not.
normal_ends() {
  grep -c "Unloaded Zavo Module: ZavoModuleMeta" "$appdata/Zavo-Log.txt" || true
}
ends_before=$(normal_ends)
check "the upgrade ends well while Zavo runs" "${wine64[@]}" "$INSTALLER" /S
check "the older Zavo ended as Exit does when asked" test "$(normal_ends)" -eq $((ends_before + 1))
check "the upgrade replaced every file" holds_the_files_of "$carried"
check "the older Zavo has ended" ended "$older_zavo"
check "the upgrade started the new Zavo, which answers" within 90 answers
check "it runs from the program's folder" zavo_runs

"${wine64[@]}" "$local_programs/uninstall.exe" /S >/dev/null 2>&1 </dev/null
check "the uninstaller leaves no file of the program while Zavo ran" within 90 test ! -e "$local_programs"
check "no Zavo runs after the uninstaller" within 30 not zavo_runs
check "the uninstaller's request ended it as Exit does" test "$(normal_ends)" -eq $((ends_before + 2))
check "the endpoint is gone" not answers
check "the authority is gone from the user's root store" not in_root_store "$authority"
check "the user's log is kept" test -f "$appdata/Zavo-Log.txt"
check "the user's certificate is kept" test -f "$appdata/zavo/zavo.pem"
check "the Start-menu entry is gone" test ! -e "$start_menu"
check "the Run value is gone" not "${wine64[@]}" reg query "$user_key\\Run" /v Zavo
check "the uninstall entry is gone" not "${wine64[@]}" reg query "$user_key\\Uninstall\\Zavo"

check "a fresh install ends well" "${wine64[@]}" "$INSTALLER" /S
check "it puts the kept certificate's authority back into the root store" in_root_store "$authority"
check "the uninstaller with /REMOVEDATA ends well" "${wine64[@]}" "$local_programs/uninstall.exe" /S /REMOVEDATA \
  "_?=C:\\users\\$wine_user\\AppData\\Local\\Programs\\Zavo"
check "only the uninstaller is left" test "$(ls "$local_programs")" = uninstall.exe
check "the user's log is removed when asked" test ! -e "$appdata/Zavo-Log.txt"
check "the user's certificate is removed when asked" test ! -e "$appdata/zavo"
echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
echo "windows suites: Wine prefix $((prefix_done - start)) s, cross-built suites $((ctest_done - prefix_done)) s," \
  "zavo.exe end to end $((e2e_done - ctest_done)) s, installer $((SECONDS - e2e_done)) s"
exit $status
