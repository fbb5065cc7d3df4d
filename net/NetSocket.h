#pragma once
// A plain socket object over the platform's socket calls. Every failed call throws
// CNetSocketException* (see NetSocketException.h); Close never throws.
#include "net/NetSocketException.h"
#include "platform/Socket.h"
#include "platform/Types.h"

#include <string>

class CNetSocket {
public:
    CNetSocket() = default;
    virtual ~CNetSocket();
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Creates the handle and binds it: to m_strBindAddress when set (resolved with getaddrinfo,
    // first result only, its family wins), otherwise to 0.0.0.0 or :: at the port. Port 0
    // binds an ephemeral port (GetLocalPort tells which).
    void CreateBoundSocket(unsigned short nPort, int nSocketType = kSocketStream, int nFamily = kFamilyIPv4);
    // Creates the handle and binds it to the loopback address of the family: 127.0.0.1, or ::1
    // for IPv6 alone. sys::IsAddressUnavailable tells a machine without that address.
    void CreateLoopbackSocket(unsigned short nPort, int nFamily, int nSocketType = kSocketStream);
    void Listen(int nBacklog = kListenBacklogMax);
    // Accepts into target (through Attach). The accepted socket is non-blocking at once.
    // pAddress may be null; *pnAddressLength is the buffer size in, the used size out.
    void Accept(CNetSocket& target, void* pAddress, int* pnAddressLength);
    // Closes the handle held so far, if any, and takes the new one.
    void Attach(SOCKET hSocket);
    // Gives the handle away without closing it.
    SOCKET Detach();
    // closesocket's result, or -1 when no handle is held. Never throws.
    int Close();
    SOCKET GetHandle() const { return m_hSocket; }
    bool IsValid() const { return m_hSocket != INVALID_SOCKET; }

    // Bytes accepted by the stack. A non-blocking socket that cannot take any throws the
    // would-block errno (sys::IsWouldBlock tells).
    int Send(const void* pData, int nLength, int nFlags = 0);
    // Bytes received; 0 when the peer has closed.
    int Receive(void* pBuffer, int nLength, int nFlags = 0);
    // True when readable (or closed) within the time, false when it ran out; throws on failure.
    bool WaitReadable(DWORD dwMilliseconds);
    bool WaitWritable(DWORD dwMilliseconds);
    unsigned short GetLocalPort() const;

    // Numeric text of an IPv4 or IPv6 socket address; another family throws WSAEFAULT.
    static std::string AddressToText(const void* pAddress);

    SOCKET m_hSocket = INVALID_SOCKET;
    std::string m_strBindAddress;

private:
    // Creates a socket of the family and binds it with pfnBind; a failure closes it and throws.
    void CreateAndBind(unsigned short nPort, int nSocketType, int nFamily, int (*pfnBind)(SOCKET, int, unsigned short));
};
