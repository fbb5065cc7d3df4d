#!/usr/bin/env bash
# Builds Windows' 32-bit side with the i686 compilers (scripts/windows/i386.sh installs them and
# Wine's 32-bit half): zavo-scan32.exe, which zavo.exe starts to reach the machine's 32-bit TWAIN
# manager, and the virtual data source for that manager. Both land beside the 64-bit programs,
# the data source as zavo-virtual32.ds.
#   build32.sh WINDOWS_BUILD    (the 64-bit build folder; the 32-bit one is WINDOWS_BUILD-32)
#   JOBS  parallel jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin64=$1/bin
build32=$1-32
"$root/scripts/windows/i386.sh"
cmake -S "$root" -B "$build32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build32" -j "${JOBS:-$(nproc)}" zavo_scan32 zavo_virtual_ds
mkdir -p "$bin64"
cp "$build32/bin/zavo-scan32.exe" "$bin64/zavo-scan32.exe"
cp "$build32/bin/zavo-virtual.ds" "$bin64/zavo-virtual32.ds"
