#pragma once
// Winsock for the socket files both systems share (platform/SocketCalls.h).
#include "platform/win32/Win32.h"

namespace sys::api {
using AddressLength = int;
using Family = ADDRESS_FAMILY;
}  // namespace sys::api
