# What the 64-bit and the 32-bit toolchain files share: Debian's mingw-w64 compilers of the prefix
# the including file set in _zavo_prefix (posix threads), where they look, and static programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${_zavo_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zavo_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_zavo_prefix}-windres)
set(CMAKE_AR ${_zavo_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zavo_prefix}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: without the compiler's runtime DLLs beside it, Wine (and Windows) would end
# a program that needs them before main.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
