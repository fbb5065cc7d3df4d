#include "platform/Socket.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstring>
#include <mutex>

static_assert(kFamilyUnspecified == AF_UNSPEC);
static_assert(kFamilyIPv4 == AF_INET);
static_assert(kSocketStream == SOCK_STREAM);
static_assert(kListenBacklogMax == SOMAXCONN);
static_assert(kSocketAddressSize == sizeof(sockaddr_in6));

namespace sys {

const int kAddressFamilyNotSupported = WSAEAFNOSUPPORT;

namespace {

// Winsock 2.2, started once for the life of the process.
bool StartWinsock()
{
    static int nResult = -1;
    static std::once_flag once;
    std::call_once(once, []() {
        WSADATA data{};
        nResult = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (nResult != 0) {
        ::WSASetLastError(nResult);
    }
    return nResult == 0;
}

// The socket layer's family numbers are Linux's; Winsock's IPv6 is another number.
int ToSystemFamily(int nFamily)
{
    return nFamily == kFamilyIPv6 ? AF_INET6 : nFamily;
}

int FromSystemFamily(int nFamily)
{
    return nFamily == AF_INET6 ? kFamilyIPv6 : nFamily;
}

// Sockets are not handed to programs this one starts, as close-on-exec does on Linux.
SOCKET NotInherited(SOCKET s)
{
    if (s != INVALID_SOCKET) {
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s;
}

// Windows' SO_REUSEADDR would let another socket take a port in use; exclusive use keeps the
// port this socket's, and connections in TIME_WAIT do not keep a new listener from binding.
void ClaimAddress(SOCKET s)
{
    BOOL bOn = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&bOn), sizeof bOn);
}

// A send or receive that must not block on a socket that may be in blocking mode: Winsock has no
// per-call flag for it, so the socket's readiness is asked first.
bool WouldBlock(SOCKET s, bool bWrite)
{
    WSAPOLLFD p{};
    p.fd = s;
    p.events = bWrite ? POLLWRNORM : POLLRDNORM;
    if (::WSAPoll(&p, 1, 0) == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return true;
    }
    return false;
}

}  // namespace

int LastSocketError()
{
    return ::WSAGetLastError();
}

bool IsWouldBlock(int nError)
{
    return nError == WSAEWOULDBLOCK;
}

SOCKET CreateSocket(int nFamily, int nType)
{
    if (!StartWinsock()) {
        return INVALID_SOCKET;
    }
    return NotInherited(::socket(ToSystemFamily(nFamily), nType, 0));
}

int CloseSocket(SOCKET s)
{
    return ::closesocket(s);
}

namespace {
int BindWellKnown(SOCKET s, int nFamily, unsigned short nPort, bool bLoopback)
{
    ClaimAddress(s);
    if (ToSystemFamily(nFamily) == AF_INET6) {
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
    DWORD dwOn = 1;
    if (ToSystemFamily(nFamily) == AF_INET6 &&
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&dwOn), sizeof dwOn) != 0) {
        return -1;
    }
    return BindWellKnown(s, nFamily, nPort, true);
}

bool IsAddressUnavailable(int nError)
{
    return nError == WSAEAFNOSUPPORT || nError == WSAEADDRNOTAVAIL;
}

SOCKET CreateBoundByName(const std::string& strHost, unsigned short nPort, int nType, int* pnError)
{
    if (!StartWinsock()) {
        *pnError = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    addrinfo* pResult = nullptr;
    const std::string strService = std::to_string(nPort);
    const int rc = ::getaddrinfo(strHost.c_str(), strService.c_str(), &hints, &pResult);
    if (rc != 0 || pResult == nullptr) {
        *pnError = rc != 0 ? rc : WSAHOST_NOT_FOUND;  // the resolver's codes are Winsock codes
        return INVALID_SOCKET;
    }
    SOCKET s = NotInherited(::socket(pResult->ai_family, nType, 0));
    if (s != INVALID_SOCKET) {
        ClaimAddress(s);
    }
    if (s == INVALID_SOCKET || ::bind(s, pResult->ai_addr, static_cast<int>(pResult->ai_addrlen)) != 0) {
        *pnError = ::WSAGetLastError();
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
        }
        s = INVALID_SOCKET;
    }
    ::freeaddrinfo(pResult);
    return s;
}

int Listen(SOCKET s, int nBacklog)
{
    return ::listen(s, nBacklog);
}

// Winsock has no deferred accept: the server's own waiting set keeps silent clients from workers.
int SetDeferAccept(SOCKET /*s*/, int /*nSeconds*/)
{
    ::WSASetLastError(WSAENOPROTOOPT);
    return -1;
}

bool IsOutOfDescriptors(int nError)
{
    return nError == WSAEMFILE || nError == WSAENOBUFS;
}

// Sockets are handles, bounded by memory rather than a table of descriptors.
int OpenDescriptorLimit()
{
    return 1 << 20;
}

SOCKET AcceptNonBlocking(SOCKET s, void* pAddress, int* pnAddressLength)
{
    sockaddr_storage storage{};
    int len = sizeof storage;
    SOCKET c = NotInherited(::accept(s, reinterpret_cast<sockaddr*>(&storage), &len));
    if (c == INVALID_SOCKET) {
        return c;
    }
    // An accepted socket takes over the listening socket's event selection; it waits for its
    // own events only, and never blocks.
    u_long nOn = 1;
    if (::WSAEventSelect(c, nullptr, 0) != 0 || ::ioctlsocket(c, FIONBIO, &nOn) != 0) {
        const int nError = ::WSAGetLastError();
        ::closesocket(c);
        ::WSASetLastError(nError);
        return INVALID_SOCKET;
    }
    if (pAddress != nullptr && pnAddressLength != nullptr) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len),
                                              static_cast<std::size_t>(*pnAddressLength < 0 ? 0 : *pnAddressLength));
        std::memcpy(pAddress, &storage, n);
        *pnAddressLength = len;
    }
    return c;
}

int Send(SOCKET s, const void* pData, int nLength, int nFlags)
{
    if ((nFlags & kMsgDontWait) != 0 && WouldBlock(s, true)) {
        return SOCKET_ERROR;
    }
    return ::send(s, static_cast<const char*>(pData), nLength, nFlags & ~kMsgDontWait);
}

int Receive(SOCKET s, void* pBuffer, int nLength, int nFlags)
{
    if ((nFlags & kMsgDontWait) != 0 && WouldBlock(s, false)) {
        return SOCKET_ERROR;
    }
    return ::recv(s, static_cast<char*>(pBuffer), nLength, nFlags & ~kMsgDontWait);
}

int SetNonBlocking(SOCKET s, bool bNonBlocking)
{
    u_long nMode = bNonBlocking ? 1 : 0;
    return ::ioctlsocket(s, FIONBIO, &nMode);
}

int WaitSocket(SOCKET s, bool bWrite, DWORD dwMilliseconds)
{
    WSAPOLLFD p{};
    p.fd = s;
    p.events = bWrite ? POLLWRNORM : POLLRDNORM;
    const int timeout = dwMilliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(dwMilliseconds, 0x7FFFFFFF));
    const int n = ::WSAPoll(&p, 1, timeout);
    if (n > 0 && (p.revents & POLLNVAL)) {
        ::WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Winsock reports a peer's orderly close as POLLHUP; a stack that says only "readable" shows it
// as a peek of no bytes.
bool PeerHasClosed(SOCKET s)
{
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, 0) <= 0) {
        return false;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    char c = 0;
    return (p.revents & POLLRDNORM) != 0 && ::recv(s, &c, 1, MSG_PEEK) <= 0;
}

unsigned short LocalPort(SOCKET s)
{
    sockaddr_storage storage{};
    int len = sizeof storage;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
        return 0;
    }
    if (storage.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    if (storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    return 0;
}

int AddressFamily(const void* pAddress)
{
    ADDRESS_FAMILY family;
    std::memcpy(&family, static_cast<const char*>(pAddress) + offsetof(sockaddr, sa_family), sizeof family);
    return FromSystemFamily(family);
}

std::string NumericAddress(const void* pAddress)
{
    char text[INET6_ADDRSTRLEN] = {};
    const int family = AddressFamily(pAddress);
    if (family == kFamilyIPv4) {
        sockaddr_in a;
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

bool ErrorText(int nError, std::string& strText)
{
    // Winsock's, the resolver's and the system's codes share one message table.
    strText = nError > 0 ? win32::ErrorMessage(static_cast<DWORD>(nError)) : std::string();
    if (strText.empty() && nError == WSAEWOULDBLOCK) {
        // The layer raises it for every write that times out; Wine's table lacks Windows' text.
        strText = "A non-blocking socket operation could not be completed immediately.";
    }
    return !strText.empty();
}

SOCKET ConnectTo(const std::string& strAddress, unsigned short nPort, int* pnError)
{
    if (!StartWinsock()) {
        *pnError = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    sockaddr* pAddr = nullptr;
    int len = 0;
    int family = AF_INET;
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
        *pnError = WSAEINVAL;
        return INVALID_SOCKET;
    }
    SOCKET s = NotInherited(::socket(family, SOCK_STREAM, 0));
    if (s == INVALID_SOCKET) {
        *pnError = ::WSAGetLastError();
        return s;
    }
    if (::connect(s, pAddr, len) != 0) {
        *pnError = ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int SetBufferSize(SOCKET s, bool bSend, int nBytes)
{
    return ::setsockopt(s, SOL_SOCKET, bSend ? SO_SNDBUF : SO_RCVBUF, reinterpret_cast<const char*>(&nBytes),
                        sizeof nBytes);
}

void IgnoreBrokenPipe()
{
    // Windows has no SIGPIPE: a write to a closed connection fails with its code.
}

}  // namespace sys
