#!/usr/bin/env bash
# Makes the Windows installer from a Windows build: packaging/windows/zavo.nsi through makensis
# (Debian's nsis) into <build>/packages/zavo-<version>-setup.exe, and prints its path.
#   installer.sh WINDOWS_BUILD [DEPLOYMENT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
version=$(sed -n 's/.*\\ProductVersion=//p' "$root/res/version.txt" | tr -d '\r')
out="$build/packages/zavo-$version-setup.exe"
mkdir -p "$build/packages"
args=(-V2 -DVERSION="$version" -DBIN="$build/bin" -DOUT="$out")
if [ -n "${2:-}" ]; then
  args+=(-DDEPLOYMENT="$2")
fi
makensis "${args[@]}" "$root/packaging/windows/zavo.nsi" >&2
echo "$out"
