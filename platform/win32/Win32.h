#pragma once
// The system's headers for the Win32 layer; include it after the headers of ours that a file
// needs. Several of our names are macros of the same value in the system's headers (INFINITE,
// WAIT_TIMEOUT, INVALID_SOCKET, THREAD_PRIORITY_IDLE, ...): our declarations must come first.
#include "platform/Socket.h"
#include "platform/Types.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

// Our profile class and the log file have names the system's macros would rename.
#undef GetProfileString
#undef GetProfileInt
#undef ReplaceFile

namespace win32 {

// UTF-8, the program's text, to and from the system's UTF-16.
std::wstring Wide(const std::string& strText);
std::string Utf8(const std::wstring& strText);
// The system's text for an error code, without the line end it ends with.
std::string ErrorMessage(DWORD dwError);

}  // namespace win32
