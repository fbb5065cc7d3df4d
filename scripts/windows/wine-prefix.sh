# Sourced by the Windows suites' scripts: ends the Wine server of $WINEPREFIX and removes the
# folder Wine made for its socket (/tmp/wine-*/server-<device>-<inode of the prefix>), which
# would otherwise stay behind after every run.
end_wine_prefix() {
  [ -d "$WINEPREFIX" ] || return 0
  local server
  server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  wineserver -k 2>/dev/null || true
  local dir
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}

# Fails, saying why, unless $WINEPREFIX is a WoW64 prefix: Wine's 32-bit half is there and the
# Windows folder's twain_32.dll, the manager 32-bit programs load, is a 32-bit one (machine 0x14c).
require_wow64_prefix() {
  local dll="$WINEPREFIX/drive_c/windows/twain_32.dll" offset machine
  if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] || [ ! -f "$dll" ]; then
    echo "wine: $WINEPREFIX is no WoW64 prefix with Wine's 32-bit TWAIN manager (is wine32 installed?)" >&2
    return 1
  fi
  offset=$(od -An -t u4 -j 60 -N 4 "$dll" | tr -d ' ')
  machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$dll" | tr -d ' ')
  if [ "$machine" != 014c ]; then
    echo "wine: $dll is not a 32-bit library (machine $machine)" >&2
    return 1
  fi
}
