// The socket calls whose form is the same on both systems: addresses, their binding, resolution,
// the local port and address text. What differs comes from each system's Socket.cpp (SocketCalls.h).
#include "platform/SocketCalls.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// kFamilyIPv6 is not among these checks: its value 10 is Linux's, and Winsock uses another.
// Families therefore pass through ToSystemFamily on their way to the system and FromSystemFamily
// on their way back.
static_assert(kFamilyUnspecified == AF_UNSPEC);
static_assert(kFamilyIPv4 == AF_INET);
static_assert(kSocketStream == SOCK_STREAM);
static_assert(kSocketAddressSize == sizeof(sockaddr_in6));

namespace sys {

namespace {
// The unspecified address of the family (0.0.0.0 or ::) or its loopback (127.0.0.1 or ::1).
int BindWellKnown(SOCKET s, int nFamily, unsigned short nPort, bool bLoopback)
{
    // Comes before the bind on both branches, just as CreateBoundByName calls it ahead of its own
    // bind.
    api::PrepareForBind(s);
    // Compared after translation, since AF_INET6 is the system's number. Any other family is bound
    // as IPv4.
    if (api::ToSystemFamily(nFamily) == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(nPort);
        a.sin6_addr = bLoopback ? in6addr_loopback : in6addr_any;
        return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(nPort);
    a.sin_addr.s_addr = htonl(bLoopback ? INADDR_LOOPBACK : INADDR_ANY);
    return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
}
}  // namespace

int BindAny(SOCKET s, int nFamily, unsigned short nPort)
{
    return BindWellKnown(s, nFamily, nPort, false);
}

int BindLoopback(SOCKET s, int nFamily, unsigned short nPort)
{
    // ::1 alone, never a mapped IPv4 address: 127.0.0.1 is a socket of its own.
    int nOn = 1;
    // The option must be set before the bind to have effect. The cast serves Winsock, whose
    // setsockopt takes a const char*; POSIX takes any pointer.
    if (api::ToSystemFamily(nFamily) == AF_INET6 &&
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&nOn), sizeof nOn) != 0) {
        return -1;
    }
    return BindWellKnown(s, nFamily, nPort, true);
}

SOCKET CreateBoundByName(const std::string& strHost, unsigned short nPort, int nType, int* pnError)
{
    // Has to come before getaddrinfo, which Winsock refuses until it has been started.
    // StartSockets gets pnError itself, so nothing more is set here.
    if (!api::StartSockets(pnError)) {
        return INVALID_SOCKET;
    }
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    addrinfo* pResult = nullptr;
    const std::string strService = std::to_string(nPort);
    const int rc = ::getaddrinfo(strHost.c_str(), strService.c_str(), &hints, &pResult);
    if (rc != 0 || pResult == nullptr) {
        *pnError = api::ResolverError(rc);
        return INVALID_SOCKET;
    }
    // The resolver answers with the system's family number, while CreateSocket expects the one
    // from Socket.h. Only the first result is used.
    SOCKET s = CreateSocket(api::FromSystemFamily(pResult->ai_family), nType);
    if (s != INVALID_SOCKET) {
        api::PrepareForBind(s);
    }
    // Either failure ends here. The error is read before CloseSocket, which could replace it, and
    // the result list is freed on success and failure alike.
    if (s == INVALID_SOCKET || ::bind(s, pResult->ai_addr, static_cast<api::AddressLength>(pResult->ai_addrlen)) != 0) {
        *pnError = LastSocketError();
        if (s != INVALID_SOCKET) {
            CloseSocket(s);
        }
        s = INVALID_SOCKET;
    }
    ::freeaddrinfo(pResult);
    return s;
}

namespace detail {
// Hands an accepted peer's address to the caller, cut to the room given in *pnAddressLength, and
// then sets that to the full length. With room for 16 and an address of 28, 16 bytes are copied
// and 28 is reported, so a larger value on return reveals the cut. If either pointer is null,
// nothing is written.
void CopyPeerAddress(const sockaddr_storage& storage, api::AddressLength len, void* pAddress, int* pnAddressLength)
{
    if (pAddress != nullptr && pnAddressLength != nullptr) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len),
                                              static_cast<std::size_t>(*pnAddressLength < 0 ? 0 : *pnAddressLength));
        std::memcpy(pAddress, &storage, n);
        *pnAddressLength = static_cast<int>(len);
    }
}
}  // namespace detail

unsigned short LocalPort(SOCKET s)
{
    sockaddr_storage storage{};
    // Goes in as the room available and comes back as the length used.
    api::AddressLength len = sizeof storage;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
        return 0;
    }
    if (storage.ss_family == AF_INET) {
        // The port is stored in network byte order: the bytes 1F 90 are 8080.
        return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    if (storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    return 0;
}

int AddressFamily(const void* pAddress)
{
    // Must have exactly the width of the sa_family field, as sizeof family decides how many bytes
    // are copied.
    api::Family family;
    std::memcpy(&family, static_cast<const char*>(pAddress) + offsetof(sockaddr, sa_family), sizeof family);
    // Gives the constant from Socket.h, so callers, NumericAddress among them, compare with
    // kFamilyIPv6 and not with AF_INET6.
    return api::FromSystemFamily(family);
}

std::string NumericAddress(const void* pAddress)
{
    char text[INET6_ADDRSTRLEN] = {};
    const int family = AddressFamily(pAddress);
    if (family == kFamilyIPv4) {
        sockaddr_in a;
        // The copy gives an aligned structure whatever buffer the caller has; it must hold a
        // complete address of its family.
        std::memcpy(&a, pAddress, sizeof a);
        if (::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) != nullptr) {
            return text;
        }
    } else if (family == kFamilyIPv6) {
        sockaddr_in6 a;
        std::memcpy(&a, pAddress, sizeof a);
        if (::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text) != nullptr) {
            return text;
        }
    }
    return {};
}

SOCKET ConnectTo(const std::string& strAddress, unsigned short nPort, int* pnError)
{
    if (!api::StartSockets(pnError)) {
        return INVALID_SOCKET;
    }
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    sockaddr* pAddr = nullptr;
    api::AddressLength len = 0;
    int family = AF_INET;
    // A text such as "::1" fails as IPv4 and is then tried as IPv6. Names are never resolved.
    if (::inet_pton(AF_INET, strAddress.c_str(), &a4.sin_addr) == 1) {
        a4.sin_family = AF_INET;
        a4.sin_port = htons(nPort);
        pAddr = reinterpret_cast<sockaddr*>(&a4);
        len = sizeof a4;
    } else if (::inet_pton(AF_INET6, strAddress.c_str(), &a6.sin6_addr) == 1) {
        family = AF_INET6;
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(nPort);
        pAddr = reinterpret_cast<sockaddr*>(&a6);
        len = sizeof a6;
    } else {
        *pnError = api::InvalidArgumentError();
        return INVALID_SOCKET;
    }
    // family holds the system's number at this point, so it is translated back for CreateSocket,
    // which takes the constants of Socket.h.
    SOCKET s = CreateSocket(api::FromSystemFamily(family), kSocketStream);
    if (s == INVALID_SOCKET) {
        *pnError = LastSocketError();
        return s;
    }
    // The socket is still blocking, so this waits until the connection stands or fails. On failure
    // the code is saved before the socket is closed.
    if (::connect(s, pAddr, len) != 0) {
        *pnError = LastSocketError();
        CloseSocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace sys
