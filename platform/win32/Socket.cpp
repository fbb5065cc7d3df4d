#include "platform/SocketCalls.h"

#include <algorithm>
#include <cstring>
#include <mutex>

static_assert(kListenBacklogMax == SOMAXCONN);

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

// Sockets are not handed to programs this one starts, as close-on-exec does on Linux.
SOCKET NotInherited(SOCKET s)
{
    if (s != INVALID_SOCKET) {
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s;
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

namespace api {

bool StartSockets(int* pnError)
{
    if (!StartWinsock()) {
        *pnError = ::WSAGetLastError();
        return false;
    }
    return true;
}

// Windows' SO_REUSEADDR would let another socket take a port in use; exclusive use keeps the
// port this socket's, and connections in TIME_WAIT do not keep a new listener from binding.
void PrepareForBind(SOCKET s)
{
    BOOL bOn = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&bOn), sizeof bOn);
}

int ResolverError(int rc)
{
    return rc != 0 ? rc : WSAHOST_NOT_FOUND;  // the resolver's codes are Winsock codes
}

int InvalidArgumentError()
{
    return WSAEINVAL;
}

// Winsock's IPv6 is another number than Linux's.
int ToSystemFamily(int nFamily)
{
    return nFamily == kFamilyIPv6 ? AF_INET6 : nFamily;
}

int FromSystemFamily(int nFamily)
{
    return nFamily == AF_INET6 ? kFamilyIPv6 : nFamily;
}

bool NameOfAddress(const sockaddr* pAddress, AddressLength nLength, std::string& strHostName)
{
    wchar_t buffer[NI_MAXHOST];
    if (::GetNameInfoW(pAddress, nLength, buffer, NI_MAXHOST, nullptr, 0, 0) != 0) {
        return false;
    }
    strHostName = win32::Utf8(buffer);
    return true;
}

}  // namespace api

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
    return NotInherited(::socket(api::ToSystemFamily(nFamily), nType, 0));
}

int CloseSocket(SOCKET s)
{
    return ::closesocket(s);
}

bool IsAddressUnavailable(int nError)
{
    return nError == WSAEAFNOSUPPORT || nError == WSAEADDRNOTAVAIL;
}

bool IsAddressInUse(int nError)
{
    return nError == WSAEADDRINUSE;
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
    detail::CopyPeerAddress(storage, len, pAddress, pnAddressLength);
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
