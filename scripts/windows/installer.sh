#!/usr/bin/env bash
# Makes the Windows installer from a Windows build: packaging/windows/zavo.nsi through makensis
# (Debian's nsis) into <build>/packages/zavo-<version>-setup.exe, and prints its path.
# The installer carries stripped copies of the programs (<build>/installer-files/); their debug
# information stays in the build, in <build>/debug/NAME.debug, which each copy names in its
# .gnu_debuglink, so a debugger given that folder finds it.
#   installer.sh WINDOWS_BUILD [DEPLOYMENT_FOLDER]
# DEPLOYMENT_FOLDER (ZAVO_DEPLOYMENT_DIR) must be an absolute path to a folder holding the site's
# zavo_auth.pem; zavo.ini and zavo.pem go along when there. Anything else stops the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
deployment=${2:-}
. "$root/scripts/windows/deployment-check.sh"
if [ -n "$deployment" ]; then
  check_deployment_folder "$deployment" || exit 1
fi

version=$(sed -n 's/.*\\ProductVersion=//p' "$root/res/version.txt" | tr -d '\r')
out="$build/packages/zavo-$version-setup.exe"
files="$build/installer-files"
debug="$build/debug"
mkdir -p "$build/packages" "$files" "$debug"
# zavo-scan32.exe is i686; the x86-64 binutils read and write both kinds of PE file.
for program in zavo.exe zavo-cert.exe zavo-virtual.ds zavo-scan32.exe; do
  x86_64-w64-mingw32-objcopy --only-keep-debug "$build/bin/$program" "$debug/$program.debug"
  rm -f "$files/$program"
  x86_64-w64-mingw32-objcopy --strip-all \
    --add-gnu-debuglink="$debug/$program.debug" "$build/bin/$program" "$files/$program"
done

args=(-V2 -DVERSION="$version" -DBIN="$files" -DOUT="$out")
if [ -n "$deployment" ]; then
  args+=(-DDEPLOYMENT="$deployment")
fi
makensis "${args[@]}" "$root/packaging/windows/zavo.nsi" >&2
echo "$out"
