# Cross-builds Zavo for Windows x86-64 with Debian's mingw-w64 compilers (posix threads).
# The dependencies built by scripts/windows/deps.sh are found through ZAVO_WINDOWS_DEPS (a cache
# variable or the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_zavo_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zavo_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zavo_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_zavo_prefix}-windres)
set(CMAKE_AR ${_zavo_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zavo_prefix}-ranlib CACHE FILEPATH "")

if(NOT ZAVO_WINDOWS_DEPS AND DEFINED ENV{ZAVO_WINDOWS_DEPS})
  set(ZAVO_WINDOWS_DEPS $ENV{ZAVO_WINDOWS_DEPS})
endif()
# try_compile projects read this file again and need the same search roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZAVO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${_zavo_prefix} ${ZAVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: without the compiler's runtime DLLs beside it, Wine (and Windows) would end
# a program that needs them before main.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
