#pragma once
// What the socket files both systems share (SocketAddress.cpp, HostName.cpp) ask of each system's
// Socket.cpp: the system's socket headers (SocketApi.h, posix/ or win32/) and the few steps whose
// form differs.
#include "platform/Socket.h"

#include "SocketApi.h"  // platform/posix/ or platform/win32/, chosen by CMake

#include <string>

namespace sys::api {

// Starts the system's sockets once (Winsock); false with the code in *pnError.
bool StartSockets(int* pnError);
// What a socket needs before it binds an address of its own (address reuse, exclusive use).
void PrepareForBind(SOCKET s);
// The code reported for a failed name resolution (getaddrinfo's result rc).
int ResolverError(int rc);
// The code reported for an address that is not numeric text.
int InvalidArgumentError();
// The socket layer's family numbers are Linux's; the system's may differ (Winsock's IPv6).
int ToSystemFamily(int nFamily);
int FromSystemFamily(int nFamily);
// The host name for a socket address (no service, flags 0).
bool NameOfAddress(const sockaddr* pAddress, AddressLength nLength, std::string& strHostName);

}  // namespace sys::api

namespace sys::detail {
// Shared (SocketAddress.cpp): hands an accepted peer's address to the caller of
// AcceptNonBlocking, as much as fits, and its full length.
void CopyPeerAddress(const sockaddr_storage& storage, api::AddressLength len, void* pAddress, int* pnAddressLength);
}  // namespace sys::detail
