#pragma once
// POSIX sockets for the socket files both systems share (platform/SocketCalls.h).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sys::api {
using AddressLength = socklen_t;
using Family = sa_family_t;
}  // namespace sys::api
