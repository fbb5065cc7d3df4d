# Cross-builds Windows' 32-bit side (zavo-scan32.exe and the virtual data source for 32-bit
# managers) with Debian's i686 mingw-w64 compilers (posix threads). It needs none of the
# dependencies of scripts/windows/deps.sh.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_zavo_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(CMAKE_FIND_ROOT_PATH /usr/${_zavo_prefix})
