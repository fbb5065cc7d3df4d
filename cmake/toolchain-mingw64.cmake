# Cross-builds Zavo for Windows x86-64 with Debian's mingw-w64 compilers (posix threads).
# The dependencies built by scripts/windows/deps.sh are found through ZAVO_WINDOWS_DEPS (a cache
# variable or the environment variable of that name).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_zavo_prefix x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

if(NOT ZAVO_WINDOWS_DEPS AND DEFINED ENV{ZAVO_WINDOWS_DEPS})
  set(ZAVO_WINDOWS_DEPS $ENV{ZAVO_WINDOWS_DEPS})
endif()
# try_compile projects read this file again and need the same search roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZAVO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${_zavo_prefix} ${ZAVO_WINDOWS_DEPS})
