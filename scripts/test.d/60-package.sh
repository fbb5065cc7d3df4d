#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR, unpacks it into a scratch root and runs the installed
# program's --version from there; checks the layout the program relies on (everything it loads
# beside the executable) and that the package carries no certificate or key.
set -euo pipefail
root=$(pwd)
build=${BUILD_DIR:-build}
start=$SECONDS
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(Zavo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb="$build/packages/zavo_${version}_amd64.deb"
[ -f "$deb" ] || { echo "package $deb was not built"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
fail() { echo "package: $*"; exit 1; }
for f in usr/lib/zavo/zavo usr/lib/zavo/zavo-cert usr/lib/zavo/libzavo-twain-dsm.so etc/xdg/autostart/zavo.desktop \
         usr/share/applications/zavo.desktop usr/share/icons/hicolor/48x48/apps/zavo.png; do
  [ -e "$scratch/$f" ] || fail "$f is missing"
done
for p in zavo zavo-cert; do
  [ "$(readlink "$scratch/usr/bin/$p")" = "../lib/zavo/$p" ] || fail "/usr/bin/$p is not the link to /usr/lib/zavo/$p"
done
if dpkg-deb -c "$deb" | grep -E '\.pem$|key' | grep -v -- ' -> '; then
  fail "carries a certificate or key"
fi
grep -qx 'Exec=zavo' "$scratch/etc/xdg/autostart/zavo.desktop" || fail "the autostart entry does not start zavo"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$scratch/usr/share/applications/zavo.desktop" "$scratch/etc/xdg/autostart/zavo.desktop"
fi
"$scratch/usr/bin/zavo-cert" --help | grep -q '^  zavo-cert create' || fail "zavo-cert --help did not run"
out=$("$scratch/usr/bin/zavo" --version)
[ "$out" = "zavo $version" ] || fail "zavo --version said '$out'"
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB), installed zavo --version: $out ($((SECONDS - start)) s)"
