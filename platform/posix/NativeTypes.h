#pragma once
// The types whose form differs by system, Linux's form. CMake puts this folder or platform/win32/
// on the include path; the rest of the program sees only the names.
#include <cstdint>

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A socket, and the system's object behind a waitable or a named lock: descriptors here.
using SOCKET = int;
using NativeHandle = int;
constexpr NativeHandle kNoNativeHandle = -1;

// The calling convention of TWAIN's entry points: the system's one here.
#define ZAVO_TWAIN_CALL
