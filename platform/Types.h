#pragma once
// Small value types and constants shared by every subsystem. The numeric values are the ones
// the rest of the program was designed around (wait results, error codes, message numbers).
#include "NativeTypes.h"  // platform/posix/ or platform/win32/, chosen by CMake

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
// WPARAM, LPARAM and LRESULT come with NativeTypes.h.

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
