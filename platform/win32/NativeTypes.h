#pragma once
// The types whose form differs by system, Windows' form: the system's own spellings (DWORD is an
// unsigned long, a socket a UINT_PTR, an object a HANDLE), so the Win32 layer hands them to the
// system as they are. CMake puts this folder or platform/posix/ on the include path.
#include <cstdint>

using DWORD = unsigned long;
using LONG = long;

using SOCKET = std::uintptr_t;
using NativeHandle = void*;
constexpr NativeHandle kNoNativeHandle = nullptr;
