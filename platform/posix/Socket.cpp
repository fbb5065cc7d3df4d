#include "platform/SocketCalls.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>
#include <algorithm>

static_assert(kFamilyIPv6 == AF_INET6);
static_assert(kMsgDontWait == MSG_DONTWAIT);
static_assert(kMsgPeek == MSG_PEEK);

namespace sys {

const int kAddressFamilyNotSupported = EAFNOSUPPORT;

int LastSocketError()
{
    return errno;
}

bool IsWouldBlock(int nError)
{
    return nError == EAGAIN || nError == EWOULDBLOCK;
}

SOCKET CreateSocket(int nFamily, int nType)
{
    IgnoreBrokenPipe();
    return ::socket(nFamily, nType | SOCK_CLOEXEC, 0);
}

int CloseSocket(SOCKET s)
{
    return ::close(s);
}

namespace api {

bool StartSockets(int* /*pnError*/)
{
    return true;
}

// Connections this server closed stay in TIME_WAIT on its port for a minute; without this a
// restarted server could not bind its port again until they are gone. A port that another
// socket listens on still refuses the bind.
void PrepareForBind(SOCKET s)
{
    int nOn = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
}

int ResolverError(int rc)
{
    return rc == EAI_SYSTEM ? errno : rc;
}

int InvalidArgumentError()
{
    return EINVAL;
}

int ToSystemFamily(int nFamily)
{
    return nFamily;
}

int FromSystemFamily(int nFamily)
{
    return nFamily;
}

bool NameOfAddress(const sockaddr* pAddress, AddressLength nLength, std::string& strHostName)
{
    char buffer[1025];
    if (getnameinfo(pAddress, nLength, buffer, sizeof(buffer), nullptr, 0, 0) != 0) {
        return false;
    }
    strHostName = buffer;
    return true;
}

}  // namespace api

bool IsAddressUnavailable(int nError)
{
    return nError == EAFNOSUPPORT || nError == EADDRNOTAVAIL;
}

bool IsAddressInUse(int nError)
{
    return nError == EADDRINUSE;
}

int Listen(SOCKET s, int nBacklog)
{
    return ::listen(s, nBacklog);
}

int SetDeferAccept(SOCKET s, int nSeconds)
{
    return ::setsockopt(s, IPPROTO_TCP, TCP_DEFER_ACCEPT, &nSeconds, sizeof nSeconds);
}

bool IsOutOfDescriptors(int nError)
{
    return nError == EMFILE || nError == ENFILE;
}

int OpenDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1 << 20;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

SOCKET AcceptNonBlocking(SOCKET s, void* pAddress, int* pnAddressLength)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    SOCKET c = ::accept4(s, reinterpret_cast<sockaddr*>(&storage), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c == INVALID_SOCKET) {
        return c;
    }
    detail::CopyPeerAddress(storage, len, pAddress, pnAddressLength);
    return c;
}

int Send(SOCKET s, const void* pData, int nLength, int nFlags)
{
    // A peer that has gone must give EPIPE, not end the process.
    ssize_t n = ::send(s, pData, static_cast<std::size_t>(nLength), nFlags | MSG_NOSIGNAL);
    return static_cast<int>(n);
}

int Receive(SOCKET s, void* pBuffer, int nLength, int nFlags)
{
    ssize_t n = ::recv(s, pBuffer, static_cast<std::size_t>(nLength), nFlags);
    return static_cast<int>(n);
}

int SetNonBlocking(SOCKET s, bool bNonBlocking)
{
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    flags = bNonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, flags);
}

int WaitSocket(SOCKET s, bool bWrite, DWORD dwMilliseconds)
{
    pollfd p{s, static_cast<short>(bWrite ? POLLOUT : POLLIN), 0};
    const int timeout = dwMilliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(dwMilliseconds, 0x7FFFFFFF));
    for (;;) {
        int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR) {
            continue;  // a signal is not the end of the wait (the limit restarts; it is an upper bound)
        }
        if (n > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return n < 0 ? -1 : (n > 0 ? 1 : 0);
    }
}

bool PeerHasClosed(SOCKET s)
{
    pollfd p{s, static_cast<short>(POLLRDHUP), 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool ErrorText(int nError, std::string& strText)
{
    // Resolver failures are carried as the resolver's own (negative) codes.
    if (nError < 0) {
        const char* pText = ::gai_strerror(nError);
        if (pText == nullptr || std::strncmp(pText, "Unknown error", 13) == 0) {
            strText.clear();
            return false;
        }
        strText = pText;
        return true;
    }
    // The Windows Sockets codes the socket layer reports have the meaning of these errno values.
    int nSystem = nError;
    switch (nError) {
    case 10035: nSystem = EWOULDBLOCK; break;
    case 10014: nSystem = EFAULT; break;
    case 120: nSystem = ENOSYS; break;
    default: break;
    }
    char buffer[256] = {};
    const char* p = ::strerror_r(nSystem, buffer, sizeof buffer);
    if (p == nullptr || std::strncmp(p, "Unknown error", 13) == 0) {
        strText.clear();
        return false;
    }
    strText = p;
    return true;
}

int SetBufferSize(SOCKET s, bool bSend, int nBytes)
{
    return ::setsockopt(s, SOL_SOCKET, bSend ? SO_SNDBUF : SO_RCVBUF, &nBytes, sizeof nBytes);
}

void IgnoreBrokenPipe()
{
    // OpenSSL writes to the socket with write(), which has no MSG_NOSIGNAL.
    static std::once_flag once;
    std::call_once(once, []() { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace sys
