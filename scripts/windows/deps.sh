#!/usr/bin/env bash
# Builds the Windows dependencies (OpenSSL, libjpeg-turbo, libpng, GoogleTest) from Debian's own source
# packages with the mingw-w64 compilers, as static libraries, into a folder keyed by the source
# versions, the compiler and this recipe: a second run with the same versions rebuilds nothing.
# Wine's own sane.ds for the scan suites comes from scripts/windows/wine-sane-ds.sh, cached under
# a key of its own; the folder's wine-sane-ds links to it.
# Prints that folder (give it to the build as ZAVO_WINDOWS_DEPS) as the only line on standard
# output; progress and timings go to standard error.
#   ZAVO_WINDOWS_DEPS_CACHE  where the keyed folders live (default ~/.cache/zavo-windows-deps)
#   JOBS                     parallel build jobs (default: all cores)
#   ZAVO_WINDOWS_OPENSSL_OLDER=accept
#                            build an older OpenSSL when the archive cannot serve the one it names
#                            newest (without it the build stops and says so)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/toolchain-mingw64.cmake
cache=${ZAVO_WINDOWS_DEPS_CACHE:-$HOME/.cache/zavo-windows-deps}
jobs=${JOBS:-$(nproc)}
log() { echo "deps: $*" >&2; }
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

start=$SECONDS
"$root/scripts/setup.sh" "$here/apt-packages.txt" >&2
log "packages $((SECONDS - start)) s"

# Source entries for the archive this machine already installs from, in a file of their own.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
suites="$codename $codename-updates $codename-security"
src_file=/etc/apt/sources.list.d/zavo-debian-src.sources
wanted_src=$(
  {
    # deb822 stanzas: every "deb" stanza of one of our suites, as deb-src with the same archive.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$src_file" ] && cat "$f" && echo
    done
  } | awk -v suites="$suites" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && uris != "") {
        keep = ""
        n = split(suite_list, s, " ")
        for (i = 1; i <= n; i++) if ((" " suites " ") ~ (" " s[i] " ")) keep = keep (keep == "" ? "" : " ") s[i]
        if (keep != "") {
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, keep, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          print ""
        }
      }
      types = uris = suite_list = comps = signed = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
    key == "Types" { types = $0 } key == "URIs" { uris = $0 } key == "Suites" { suite_list = $0 }
    key == "Components" { comps = $0 } key == "Signed-By" { signed = $0 }
    END { flush() }'
  # One-line entries: "deb [options] URI SUITE COMPONENTS...".
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } | awk -v suites="$suites" '
    $1 == "deb" {
      i = 2; signed = ""
      if ($2 ~ /^\[/) {
        for (; i <= NF; i++) { if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) } if ($i ~ /\]$/) { i++; break } }
      }
      uri = $i; suite = $(i + 1); comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
      if ((" " suites " ") ~ (" " suite " ")) {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uri, suite, comps
        if (signed != "") printf "Signed-By: %s\n", signed
        print ""
      }
    }'
)
[ -n "$wanted_src" ] || { log "no Debian archive entry for $suites found in /etc/apt"; exit 1; }
if [ "$(cat "$src_file" 2>/dev/null)" != "$wanted_src" ]; then
  printf '%s\n' "$wanted_src" | $sudo_cmd tee "$src_file" >/dev/null
  log "wrote $src_file"
  $sudo_cmd apt-get update -qq
fi
# Sources are kept beside the builds, so a warm run downloads nothing. The newest version comes
# first (the security suite's, where it is newer); when the archive cannot serve it, the next.
sources=$cache/sources
mkdir -p "$sources"
fetch_source() {
  local package=$1 version
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    if [ ! -f "$sources/${package}_${version#*:}.dsc" ]; then
      (cd "$sources" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || {
        log "$package $version: the archive does not serve its sources, trying an older version"
        continue
      }
    fi
    echo "${version#*:}"
    return 0
  done
  return 1
}
if [ -z "$(apt-cache showsrc openssl 2>/dev/null)" ]; then
  $sudo_cmd apt-get update -qq
fi
# OpenSSL is what faces the network: the installer carries the version the archive names newest
# (the security suite's), or the build stops. The security archive's pool now and then lags its
# index, serving a version's upstream tarball but not Debian's packaging of it: then that tarball,
# checked against the SHA-256 the signed index gives for it, is built as it is.
openssl_sha256_of() {  # VERSION FILE: the index's SHA-256 of FILE in that version's source record
  apt-cache showsrc openssl | awk -v version="$1" -v file="$2" '
    /^Package: / { record = 0; sums = 0 }
    /^Version: / { record = ($2 == version) }
    /^[^ ]/ && !/^Checksums-Sha256:/ { sums = 0 }
    /^Checksums-Sha256:/ { sums = record; next }
    sums && $3 == file { print $1; exit }'
}
fetch_openssl() {
  local newest version orig wanted
  newest=$(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -rV | head -n 1)
  [ -n "$newest" ] || { log "no openssl sources"; return 1; }
  version=${newest#*:}
  if [ -f "$sources/openssl_$version.dsc" ] ||
    (cd "$sources" && apt-get source -qq --download-only "openssl=$newest" >/dev/null 2>&1); then
    echo "$version debian"
    return 0
  fi
  orig=openssl_${version%-*}.orig.tar.gz
  wanted=$(openssl_sha256_of "$newest" "$orig")
  if [ -n "$wanted" ] && [ -f "$sources/$orig" ] &&
    [ "$(sha256sum "$sources/$orig" | cut -d' ' -f1)" = "$wanted" ]; then
    log "openssl $newest: the archive serves only its upstream tarball ($orig, SHA-256 as its index says): building that"
    echo "${version%-*} upstream"
    return 0
  fi
  if [ "${ZAVO_WINDOWS_OPENSSL_OLDER:-}" = accept ]; then
    version=$(fetch_source openssl) || { log "no openssl sources"; return 1; }
    log "openssl: the archive names $newest but does not serve it; building $version (ZAVO_WINDOWS_OPENSSL_OLDER=accept)"
    echo "$version debian"
    return 0
  fi
  log "openssl: the archive names $newest (its security fixes) but does not serve its sources."
  log "  Run this again later (the archive's pool may lag its index), or, to build the installer with"
  log "  the newest OpenSSL the archive does serve, knowing it lacks those fixes:"
  log "  ZAVO_WINDOWS_OPENSSL_OLDER=accept $0"
  return 1
}
read -r openssl_version openssl_form < <(fetch_openssl || echo "-")
[ "$openssl_version" != "-" ] || exit 1
jpeg_version=$(fetch_source libjpeg-turbo) || { log "no libjpeg-turbo sources"; exit 1; }
png_version=$(fetch_source libpng1.6) || { log "no libpng1.6 sources"; exit 1; }
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
sane_ds=$("$here/wine-sane-ds.sh" "$sources" "$cache")
cc=x86_64-w64-mingw32-gcc-posix
key_text=$(
  echo "openssl $openssl_version $openssl_form"
  echo "libjpeg-turbo $jpeg_version"
  echo "libpng1.6 $png_version"
  echo "googletest $gtest_version"
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev nasm libz-mingw-w64-dev
  "$cc" --version | head -n 1
  sha256sum "$0" "$toolchain" "$root/cmake/toolchain-mingw-common.cmake" | cut -d' ' -f1
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/$key
mkdir -p "$cache"

# One build per key at a time; a folder without its "complete" mark is a build that broke off.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/complete" ]; then
  ln -sfn "$sane_ds" "$prefix/wine-sane-ds"
  log "cached: $prefix ($((SECONDS - start)) s)"
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix"
printf '%s\n' "$key_text" > "$prefix/versions.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# apt checked the files against the archive's signed index; dpkg-source checks them against the
# .dsc again (it cannot check the .dsc's own signature without Debian's keyring: a warning).
unpack() {
  dpkg-source -x "$sources/$1_$2.dsc" "$work/$1" >"$work/$1.unpack.log" 2>&1 ||
    { cat "$work/$1.unpack.log" >&2; exit 1; }
}

t=$SECONDS
if [ "$openssl_form" = upstream ]; then
  mkdir -p "$work/openssl"
  tar -xzf "$sources/openssl_$openssl_version.orig.tar.gz" -C "$work/openssl" --strip-components=1
else
  unpack openssl "$openssl_version"
fi
(
  cd "$work/openssl"
  # The configuration folder is the usual one of a Windows system, not this machine's.
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix CXX=g++-posix \
    no-shared no-tests "--prefix=$prefix" --libdir=lib "--openssldir=C:/Program Files/Common Files/SSL"
  make -j "$jobs" build_libs
  make install_dev
) >"$work/openssl.log" 2>&1 || { tail -n 40 "$work/openssl.log" >&2; exit 1; }
log "openssl $openssl_version ($openssl_form) built ($((SECONDS - t)) s)"
# What the installer carries, for its notes and the README's claim to be checked against.
printf '%s\n' "$openssl_version" > "$prefix/openssl-version.txt"

# The library folder is given whole: libjpeg-turbo's own install rules would take a relative one
# from the current folder.
cmake_build() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "$@" \
    >"$work/$name.log" 2>&1 &&
    ninja -C "$work/$name-build" -j "$jobs" install >>"$work/$name.log" 2>&1 ||
    { tail -n 40 "$work/$name.log" >&2; exit 1; }
}

t=$SECONDS
unpack libjpeg-turbo "$jpeg_version"
cmake_build libjpeg-turbo "$work/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
log "libjpeg-turbo $jpeg_version built ($((SECONDS - t)) s)"

t=$SECONDS
# On Debian's zlib for mingw-w64 (libz-mingw-w64-dev), its static library.
unpack libpng1.6 "$png_version"
cmake_build libpng "$work/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DZLIB_USE_STATIC_LIBS=ON
log "libpng $png_version built ($((SECONDS - t)) s)"

t=$SECONDS
# GoogleTest on Windows uses the system's own threads; its library and the tests must agree.
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=ON
log "googletest $gtest_version built ($((SECONDS - t)) s)"

ln -sfn "$sane_ds" "$prefix/wine-sane-ds"
touch "$prefix/complete"
log "built: $prefix ($((SECONDS - start)) s)"
echo "$prefix"
