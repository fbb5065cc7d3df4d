#!/usr/bin/env bash
# Builds Zavo for Windows: the dependencies (scripts/windows/deps.sh, cached), the programs into
# build-windows/bin/ (zavo.exe, zavo-cert.exe, zavo-token.exe; with scripts/windows/build32.sh the
# 32-bit zavo-scan32.exe and its data source) and the per-user installer
# build-windows/packages/zavo-<version>-setup.exe. Prints the installer's path.
#   ZAVO_DEPLOYMENT_DIR  the site operator's files the installer puts beside the program
#                        (zavo_auth.pem, zavo.ini, zavo.pem; each optional)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-windows"
deps=$("$root/scripts/windows/deps.sh")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DZAVO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j "${JOBS:-$(nproc)}" zavo zavo-cert zavo-token
"$root/scripts/windows/build32.sh" "$build"
"$root/scripts/windows/installer.sh" "$build" "${ZAVO_DEPLOYMENT_DIR:-}"
