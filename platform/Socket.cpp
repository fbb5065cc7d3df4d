/*
 * Wraps the POSIX socket calls, passing on their results and leaving the error code in errno. A
 * listening socket goes through CreateSocket and a bind, or CreateBoundByName for both, then
 * Listen and AcceptNonBlocking; the accepted connection is served with WaitSocket, Send and
 * Receive. CreateBoundByName and ConnectTo clean up before they return, so they report their code
 * through pnError instead. The one state kept here is the process-wide SIGPIPE setting, made when
 * the first socket is created.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <algorithm>
#include <cstddef>

// The header repeats these values as plain numbers to stay free of system headers; a platform
// where they differ must fail to compile.
static_assert(kFamilyUnspecified == AF_UNSPEC);
static_assert(kFamilyIPv4 == AF_INET);
static_assert(kFamilyIPv6 == AF_INET6);
static_assert(kSocketStream == SOCK_STREAM);
static_assert(kMsgDontWait == MSG_DONTWAIT);
static_assert(kMsgPeek == MSG_PEEK);
static_assert(kSocketAddressSize == sizeof(sockaddr_in6));

namespace sys {

const int kAddressFamilyNotSupported = EAFNOSUPPORT;

int LastSocketError()
{
    // Any later system call may overwrite errno, so read it directly after the call that failed.
    return errno;
}

bool IsWouldBlock(int nError)
{
    return nError == EAGAIN || nError == EWOULDBLOCK;
}

SOCKET CreateSocket(int nFamily, int nType)
{
    // Done here so that every socket made by this function is covered before its first write.
    IgnoreBrokenPipe();
    // Setting close-on-exec in the same call leaves no moment in which another thread's fork and
    // exec could inherit the socket.
    return ::socket(nFamily, nType | SOCK_CLOEXEC, 0);
}

int CloseSocket(SOCKET s)
{
    return ::close(s);
}

// Connections this server closed stay in TIME_WAIT on its port for a minute; without this a
// restarted server could not bind its port again until they are gone. A port that another
// socket listens on still refuses the bind.
static void AllowAddressReuse(SOCKET s)
{
    int nOn = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
}

// The unspecified address of the family (0.0.0.0 or ::) or its loopback (127.0.0.1 or ::1).
static int BindWellKnown(SOCKET s, int nFamily, unsigned short nPort, bool bLoopback)
{
    // SO_REUSEADDR only helps when it is set before the bind.
    AllowAddressReuse(s);
    // Any family other than IPv6 is bound as IPv4.
    if (nFamily == AF_INET6) {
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

// Leaves IPV6_V6ONLY alone, so whether a socket bound to :: also takes IPv4 connections is up to
// the system's default.
int BindAny(SOCKET s, int nFamily, unsigned short nPort)
{
    return BindWellKnown(s, nFamily, nPort, false);
}

int BindLoopback(SOCKET s, int nFamily, unsigned short nPort)
{
    // ::1 alone, never a mapped IPv4 address: 127.0.0.1 is a socket of its own.
    int nOn = 1;
    // The option has to be set before the bind; Linux refuses it on a bound socket.
    if (nFamily == AF_INET6 && ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn) != 0) {
        return -1;
    }
    return BindWellKnown(s, nFamily, nPort, true);
}

bool IsAddressUnavailable(int nError)
{
    return nError == EAFNOSUPPORT || nError == EADDRNOTAVAIL;
}

SOCKET CreateBoundByName(const std::string& strHost, unsigned short nPort, int nType, int* pnError)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    // Leaves the family to the resolver; the socket is then created to match the result.
    hints.ai_family = AF_UNSPEC;
    addrinfo* pResult = nullptr;
    const std::string strService = std::to_string(nPort);
    int rc = ::getaddrinfo(strHost.c_str(), strService.c_str(), &hints, &pResult);
    // EAI_SYSTEM means that the real cause is in errno. Other resolver codes are negative here,
    // which lets ErrorText tell the two kinds apart by sign.
    if (rc != 0 || pResult == nullptr) {
        *pnError = rc == EAI_SYSTEM ? errno : rc;
        return INVALID_SOCKET;
    }
    SOCKET s = CreateSocket(pResult->ai_family, nType);
    if (s != INVALID_SOCKET) {
        AllowAddressReuse(s);
    }
    // Creation and bind share one failure path: errno is saved first because close() may change
    // it, and the result list is freed whether or not the bind worked.
    if (s == INVALID_SOCKET || ::bind(s, pResult->ai_addr, pResult->ai_addrlen) != 0) {
        *pnError = errno;
        if (s != INVALID_SOCKET) {
            ::close(s);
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
    // No limit, or one that cannot be read, counts as 1 << 20 (1048576). The same cap applies to
    // larger limits below, so the result always fits an int.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1 << 20;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

SOCKET AcceptNonBlocking(SOCKET s, void* pAddress, int* pnAddressLength)
{
    // Large enough for any family, so the kernel never cuts the address here; the cut to the
    // caller's room is made below.
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    // accept4 sets both flags as the connection is made; a plain accept would not pass on the
    // listener's non-blocking mode on Linux.
    SOCKET c = ::accept4(s, reinterpret_cast<sockaddr*>(&storage), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c == INVALID_SOCKET) {
        return c;
    }
    if (pAddress != nullptr && pnAddressLength != nullptr) {
        // Copies no more than the caller has room for but reports the full length, as accept()
        // does: with room for 16 bytes an IPv6 peer gives 16 bytes and a length of 28. A negative
        // room counts as 0.
        std::size_t n =
            std::min<std::size_t>(len, static_cast<std::size_t>(*pnAddressLength < 0 ? 0 : *pnAddressLength));
        std::memcpy(pAddress, &storage, n);
        *pnAddressLength = static_cast<int>(len);
    }
    return c;
}

int Send(SOCKET s, const void* pData, int nLength, int nFlags)
{
    // A peer that has gone must give EPIPE, not end the process.
    ssize_t n = ::send(s, pData, static_cast<std::size_t>(nLength), nFlags | MSG_NOSIGNAL);
    // May be less than nLength; the caller has to send the rest. nLength must not be negative,
    // since the cast above would make it huge.
    return static_cast<int>(n);
}

int Receive(SOCKET s, void* pBuffer, int nLength, int nFlags)
{
    // For a stream socket, 0 means the peer has finished sending, provided nLength was not 0.
    ssize_t n = ::recv(s, pBuffer, static_cast<std::size_t>(nLength), nFlags);
    return static_cast<int>(n);
}

int SetNonBlocking(SOCKET s, bool bNonBlocking)
{
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    // Changes the one bit and writes the other flags back as they were.
    flags = bNonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, flags);
}

int WaitSocket(SOCKET s, bool bWrite, DWORD dwMilliseconds)
{
    pollfd p{s, static_cast<short>(bWrite ? POLLOUT : POLLIN), 0};
    // poll() takes a signed int in which a negative value means no limit, so longer waits are
    // capped at 0x7FFFFFFF ms, about 24 days. INFINITE is tested first, or it would be capped too.
    const int timeout = dwMilliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(dwMilliseconds, 0x7FFFFFFF));
    for (;;) {
        int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR) {
            continue;  // a signal is not the end of the wait (the limit restarts; it is an upper bound)
        }
        // poll() reports a bad descriptor as an event, not as a failure; this turns it into the
        // usual -1 with an errno. POLLERR and POLLHUP count as ready, and the next send or receive
        // then yields the actual error.
        if (n > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return n < 0 ? -1 : (n > 0 ? 1 : 0);
    }
}

bool PeerHasClosed(SOCKET s)
{
    // POLLRDHUP has to be asked for, while the other three flags tested below come unasked. POLLIN
    // is left out, so waiting data alone does not count. A peer that has only shut down its
    // sending side counts as closed.
    pollfd p{s, static_cast<short>(POLLRDHUP), 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

unsigned short LocalPort(SOCKET s)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    // After a bind to port 0 this is how the port chosen by the kernel becomes known.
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
    sa_family_t family;
    // Copied rather than read through a cast, so the caller's buffer needs no particular type or
    // alignment.
    std::memcpy(&family, static_cast<const char*>(pAddress) + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

std::string NumericAddress(const void* pAddress)
{
    char text[INET6_ADDRSTRLEN] = {};
    // The family decides how much is read: pAddress must hold 16 bytes for IPv4 and 28 for IPv6.
    // The text has neither port nor scope.
    const int family = AddressFamily(pAddress);
    if (family == AF_INET) {
        sockaddr_in a;
        std::memcpy(&a, pAddress, sizeof a);
        if (::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) != nullptr) {
            return text;
        }
    } else if (family == AF_INET6) {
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
    // 10035 thus gives the same text as EWOULDBLOCK. These numbers are translated before errno is
    // consulted, so an errno of 120 gets the text of ENOSYS.
    switch (nError) {
    case 10035: nSystem = EWOULDBLOCK; break;
    case 10014: nSystem = EFAULT; break;
    case 120: nSystem = ENOSYS; break;
    default: break;
    }
    char buffer[256] = {};
    // This is the GNU form, which returns the text and may leave buffer unused; hence p is read,
    // not buffer.
    const char* p = ::strerror_r(nSystem, buffer, sizeof buffer);
    if (p == nullptr || std::strncmp(p, "Unknown error", 13) == 0) {
        strText.clear();
        return false;
    }
    strText = p;
    return true;
}

SOCKET ConnectTo(const std::string& strAddress, unsigned short nPort, int* pnError)
{
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    sockaddr* pAddr = nullptr;
    socklen_t len = 0;
    int family = AF_INET;
    // Only numeric addresses are taken, IPv4 first; a host name matches neither form and ends as
    // EINVAL without a lookup.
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
        *pnError = EINVAL;
        return INVALID_SOCKET;
    }
    SOCKET s = CreateSocket(family, SOCK_STREAM);
    if (s == INVALID_SOCKET) {
        *pnError = errno;
        return s;
    }
    if (::connect(s, pAddr, len) != 0) {
        *pnError = errno;
        ::close(s);
        return INVALID_SOCKET;
    }
    return s;
}

int SetBufferSize(SOCKET s, bool bSend, int nBytes)
{
    return ::setsockopt(s, SOL_SOCKET, bSend ? SO_SNDBUF : SO_RCVBUF, &nBytes, sizeof nBytes);
}

void IgnoreBrokenPipe()
{
    // OpenSSL writes to the socket with write(), which has no MSG_NOSIGNAL.
    static std::once_flag once;
    // The setting holds for the whole process. It is made only once, so a handler installed after
    // the first call is not replaced by later ones.
    std::call_once(once, []() { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace sys
