# Cross-builds Windows' 32-bit side (zavo-scan32.exe and the virtual data source for 32-bit
# managers) with Debian's i686 mingw-w64 compilers (posix threads). It needs none of the
# dependencies of scripts/windows/deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_zavo_prefix i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_zavo_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zavo_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_zavo_prefix}-windres)
set(CMAKE_AR ${_zavo_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zavo_prefix}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${_zavo_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static, as the 64-bit side: no compiler runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
