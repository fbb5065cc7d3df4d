#!/usr/bin/env bash
# The 32-bit side of the Windows build: Debian's i686 mingw-w64 compilers (zavo-scan32.exe and the
# virtual data source for 32-bit managers) and Wine's 32-bit half (wine32, from the i386
# architecture), which a WoW64 prefix needs to run them. Adds the i386 architecture to dpkg when
# it is missing. Safe to run again; installs nothing when all is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
log() { echo "i386: $*" >&2; }

if ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
  log "added the i386 architecture"
  $sudo_cmd apt-get update -qq
fi
# wine32 must match wine64's version exactly: apt takes both from the same suite.
"$here/../setup.sh" "$here/apt-packages-i386.txt" >&2
