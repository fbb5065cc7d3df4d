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
