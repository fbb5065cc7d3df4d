#pragma once
// The types whose form differs by system, Windows' form: the system's own spellings (DWORD is an
// unsigned long, a socket a UINT_PTR, an object a HANDLE), so the Win32 layer hands them to the
// system as they are. CMake puts this folder or platform/posix/ on the include path.
#include <cstdint>
#include <type_traits>

using DWORD = unsigned long;
using LONG = long;
using WPARAM = std::uintptr_t;
// LONG_PTR: a long on 32-bit Windows, a long long on x86-64.
using LPARAM = std::conditional_t<sizeof(void*) == 4, long, long long>;
using LRESULT = LPARAM;

using SOCKET = std::uintptr_t;
using NativeHandle = void*;
constexpr NativeHandle kNoNativeHandle = nullptr;

// TWAIN's entry points (DSM_Entry, DS_Entry) are __stdcall on 32-bit Windows; x86-64 has one
// convention only.
#if defined(__i386__)
#define ZAVO_TWAIN_CALL __attribute__((stdcall))
#else
#define ZAVO_TWAIN_CALL
#endif
