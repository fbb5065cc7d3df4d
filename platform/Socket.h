#pragma once
// Typed wrappers over the system's socket calls (POSIX sockets, or Winsock in platform/win32/):
// each system's Socket.cpp and the files both share (SocketAddress.cpp, HostName.cpp, through
// SocketCalls.h) are the only ones that include the system's socket headers; the socket layer in net/
// sees handles, small constants and the system's error codes. Every call returns the system's
// result (-1 on failure) and leaves the code in LastSocketError().
#include "platform/Types.h"

#include <cstddef>
#include <string>

constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(-1);
constexpr int SOCKET_ERROR = -1;

// Linux's values (checked against the system headers in Socket.cpp); the Win32 layer translates
// them to Winsock's.
constexpr int kFamilyUnspecified = 0;
constexpr int kFamilyIPv4 = 2;
constexpr int kFamilyIPv6 = 10;
constexpr int kSocketStream = 1;
constexpr int kListenBacklogMax = 0x7FFFFFFF;
// Send/receive flag: never block, whatever the socket's mode.
constexpr int kMsgDontWait = 0x40;
// Receive flag: look at the bytes without taking them.
constexpr int kMsgPeek = 0x02;

// Room for an IPv4 or IPv6 socket address (the size of an IPv6 one).
constexpr std::size_t kSocketAddressSize = 28;

// Windows Sockets codes that callers compare with and log: a write that cannot proceed,
// an address of another family.
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEFAULT = 10014;

namespace sys {

int LastSocketError();
// errno for a family other than IPv4 and IPv6.
extern const int kAddressFamilyNotSupported;
// True for the codes of a non-blocking call that would have to wait.
bool IsWouldBlock(int nError);

SOCKET CreateSocket(int nFamily, int nType);
int CloseSocket(SOCKET s);
// Binds to the unspecified address of the family (0.0.0.0 or ::) at the port.
int BindAny(SOCKET s, int nFamily, unsigned short nPort);
// Binds to the loopback address of the family (127.0.0.1 or ::1) at the port. An IPv6 socket
// is made IPv6-only first.
int BindLoopback(SOCKET s, int nFamily, unsigned short nPort);
// True for the codes of a family or address this machine does not have (no IPv6, no ::1).
bool IsAddressUnavailable(int nError);
// True for the code of a bind to an address and port another socket holds.
bool IsAddressInUse(int nError);
// Resolves host and service with AI_PASSIVE, creates a socket of the first result's family
// and binds it to that address. Later results are never tried. On a resolution failure the
// result is INVALID_SOCKET and *pnError holds the resolver's code; on a socket failure errno.
SOCKET CreateBoundByName(const std::string& strHost, unsigned short nPort, int nType, int* pnError);
int Listen(SOCKET s, int nBacklog);
// Listening socket: the kernel hands over a connection only once its first bytes have come, or
// once it has been silent for about nSeconds (it then completes it all the same).
int SetDeferAccept(SOCKET s, int nSeconds);
// True for the codes of a process or system out of file descriptors.
bool IsOutOfDescriptors(int nError);
// The process's (soft) limit of open file descriptors.
int OpenDescriptorLimit();
// Accepts one connection, already non-blocking and close-on-exec: every later wait on it is
// a poll() with a limit, never a blocking call without one.
SOCKET AcceptNonBlocking(SOCKET s, void* pAddress, int* pnAddressLength);
int Send(SOCKET s, const void* pData, int nLength, int nFlags);
int Receive(SOCKET s, void* pBuffer, int nLength, int nFlags);
int SetNonBlocking(SOCKET s, bool bNonBlocking);
// 1 when ready (readable or writable as asked, or closed/failed), 0 when the time ran out,
// -1 on failure. INFINITE waits without limit.
int WaitSocket(SOCKET s, bool bWrite, DWORD dwMilliseconds);
// True once the peer has closed or reset the connection, even with bytes of it still unread (a
// TLS peer's closing alert). Never waits.
bool PeerHasClosed(SOCKET s);
// Local port of a bound socket, 0 when unknown.
unsigned short LocalPort(SOCKET s);
// Family stored at the start of a socket address.
int AddressFamily(const void* pAddress);
// Numeric text of an IPv4 or IPv6 socket address; empty for another family.
std::string NumericAddress(const void* pAddress);
// The system's text for an error code (errno, a resolver code, or one of the Windows Sockets
// codes above); false (and empty text) when it has none.
bool ErrorText(int nError, std::string& strText);
// Connects to a numeric address and port (test clients and tools); blocking.
SOCKET ConnectTo(const std::string& strAddress, unsigned short nPort, int* pnError);
// Shrinks the kernel's send or receive buffer (tests that make a peer stop reading).
int SetBufferSize(SOCKET s, bool bSend, int nBytes);
// A write to a connection the peer has closed must fail with EPIPE, not end the process.
void IgnoreBrokenPipe();

}  // namespace sys
