#!/usr/bin/env bash
# Builds Wine's own SANE data source (sane.ds, 64-bit, and its unix library sane.so) from Debian's
# wine source package, for the Windows scan suites: Debian's Wine is built without SANE. Only
# Wine's build tools, the import libraries sane.ds links and dlls/sane.ds are built; the unix
# library links the installed Wine's ntdll.so, so the source version is the installed Wine's.
# Cached in a folder keyed by that version, the compilers, libsane and this recipe; prints it as
# the only line on standard output. It holds Wine's own layout, so that WINEDLLPATH=FOLDER makes
# Wine find both halves: FOLDER/x86_64-windows/sane.ds and FOLDER/x86_64-unix/sane.so.
# Called by scripts/windows/deps.sh:  wine-sane-ds.sh SOURCES_FOLDER CACHE_FOLDER
#   JOBS  parallel build jobs (default: all cores)
set -euo pipefail
sources=${1:?usage: wine-sane-ds.sh SOURCES_FOLDER CACHE_FOLDER}
cache=${2:?usage: wine-sane-ds.sh SOURCES_FOLDER CACHE_FOLDER}
jobs=${JOBS:-$(nproc)}
log() { echo "deps: $*" >&2; }
start=$SECONDS

version=$(dpkg-query -W -f='${Version}' libwine:amd64)
version=${version#*:}
if [ ! -f "$sources/wine_$version.dsc" ]; then
  (cd "$sources" && apt-get source -qq --download-only "wine=$version" >/dev/null 2>&1) ||
    { log "wine $version: the archive does not serve its sources"; exit 1; }
fi
key_text=$(
  echo "wine $version"
  dpkg-query -W -f='${Package} ${Version}\n' libwine:amd64 libsane-dev:amd64 gcc gcc-mingw-w64-x86-64-posix flex bison autoconf
  sha256sum "$0" | cut -d' ' -f1
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/wine-sane-ds-$key
exec 8>"$prefix.lock"
flock 8
if [ -f "$prefix/complete" ]; then
  log "cached: $prefix ($((SECONDS - start)) s)"
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix/x86_64-windows" "$prefix/x86_64-unix"
printf '%s\n' "$key_text" > "$prefix/versions.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dpkg-source -x "$sources/wine_$version.dsc" "$work/wine" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; exit 1; }
(
  cd "$work/wine"
  # What Debian's own build generates before configure (debian/rules), as far as this DLL needs:
  # configure and its header template, the server protocol, the auxiliary files, the icon links.
  autoconf && autoheader
  ./debian/scripts/generate server/trace.generated make_requests
  ./debian/scripts/generate server/request.generated make_requests
  ./tools/make_requests
  ln -sf /usr/share/misc/config.sub /usr/share/misc/config.guess tools/
  sed -n 's/^\tln -sf \(\.\.\/\.\.\/[^ ]*\) \([^ ]*\)$/\1 \2/p' debian/rules |
    while read -r target name; do ln -sf "$target" "$name"; done
  # The repack leaves out files generated from data (Unicode tables, the Vulkan and OpenGL
  # registries, code pages). makedep reads every Makefile.in, so those of DLLs not built here
  # stand as empty files; the one sane.ds's resources need, locale.nls, is the installed Wine's.
  awk '/^Files-Excluded:/ { on = 1; next } on && /^ / { print $1; next } on { exit }' debian/copyright |
    grep -v '[*]' | while read -r f; do [ -e "$f" ] || { mkdir -p "$(dirname "$f")" && : >"$f"; }; done
  for f in wgl.h wgl_driver.h vulkan.h vulkan_driver.h; do [ -e "include/wine/$f" ] || : >"include/wine/$f"; done
  for f in $(grep -o '[A-Za-z0-9_.-]*\.nls' nls/Makefile.in | sort -u); do [ -e "nls/$f" ] || : >"nls/$f"; done
  cp /usr/share/wine/nls/locale.nls nls/locale.nls
) >"$work/prepare.log" 2>&1 || { tail -n 40 "$work/prepare.log" >&2; exit 1; }

t=$SECONDS
mkdir -p "$work/build"
(
  cd "$work/build"
  # Everything but SANE off: none of it is built, and configure then asks for none of it.
  without=(x freetype gnutls alsa capi coreaudio cups dbus fontconfig gettext gphoto gssapi gstreamer inotify
    krb5 netapi opencl opengl osmesa oss pcap pulse sdl udev unwind usb v4l2 vulkan xcomposite xcursor xfixes
    xinerama xinput xinput2 xrandr xrender xshape xshm xxf86vm)
  ../wine/configure --enable-win64 --with-mingw --with-sane --disable-tests "${without[@]/#/--without-}"
) >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
log "wine $version configured ($((SECONDS - t)) s)"

t=$SECONDS
(
  cd "$work/build"
  # The unix library links the installed Wine's ntdll.so, the one it runs with (-o: never rebuilt).
  mkdir -p dlls/ntdll nls
  ln -sf /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so dlls/ntdll/ntdll.so
  cp /usr/share/wine/nls/locale.nls nls/locale.nls
  make -j "$jobs" -o dlls/ntdll/ntdll.so -o nls/locale.nls dlls/sane.ds/all
) >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
cp "$work/build/dlls/sane.ds/x86_64-windows/sane.ds" "$prefix/x86_64-windows/"
cp "$work/build/dlls/sane.ds/sane.so" "$prefix/x86_64-unix/"
log "sane.ds of wine $version built ($((SECONDS - t)) s)"

touch "$prefix/complete"
log "built: $prefix ($((SECONDS - start)) s)"
echo "$prefix"
