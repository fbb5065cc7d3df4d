/*
 * Holds at most one socket handle and turns failures in creating, listening, accepting,
 * transferring and waiting into thrown exceptions that carry the error number. A handle enters
 * through Attach, whether made by a creation call or accepted from a listener, and leaves through
 * Close or Detach. A listening socket is created and bound first, then passed through Listen, then
 * Accept.
 */
#include "net/NetSocket.h"

#include "platform/Socket.h"

CNetSocket::~CNetSocket()
{
    Close();
}

void CNetSocket::CreateBoundSocket(unsigned short nPort, int nSocketType, int nFamily)
{
    if (!m_strBindAddress.empty()) {
        int nError = 0;
        // On this path the error arrives through nError, not LastSocketError, and nFamily is not
        // consulted.
        SOCKET s = sys::CreateBoundByName(m_strBindAddress, nPort, nSocketType, &nError);
        if (s == INVALID_SOCKET) {
            CNetSocketException::Throw(nError);
        }
        Attach(s);
        return;
    }
    CreateAndBind(nPort, nSocketType, nFamily, sys::BindAny);
}

void CNetSocket::CreateLoopbackSocket(unsigned short nPort, int nFamily, int nSocketType)
{
    CreateAndBind(nPort, nSocketType, nFamily, sys::BindLoopback);
}

void CNetSocket::CreateAndBind(unsigned short nPort, int nSocketType, int nFamily,
                               int (*pfnBind)(SOCKET, int, unsigned short))
{
    if (nFamily != kFamilyIPv4 && nFamily != kFamilyIPv6) {
        CNetSocketException::Throw(sys::kAddressFamilyNotSupported);
    }
    SOCKET s = sys::CreateSocket(nFamily, nSocketType);
    if (s == INVALID_SOCKET) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    // Attached before binding, so this object already owns the handle, and any earlier one is
    // closed, when the bind fails.
    Attach(s);
    if (pfnBind(m_hSocket, nFamily, nPort) == SOCKET_ERROR) {
        // Read before Close, because closing the socket may overwrite the last error.
        const int nError = sys::LastSocketError();
        Close();
        CNetSocketException::Throw(nError);
    }
}

void CNetSocket::Listen(int nBacklog)
{
    if (sys::Listen(m_hSocket, nBacklog) == SOCKET_ERROR) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
}

void CNetSocket::Accept(CNetSocket& target, void* pAddress, int* pnAddressLength)
{
    SOCKET s = sys::AcceptNonBlocking(m_hSocket, pAddress, pnAddressLength);
    // Throwing before the Attach leaves target with whatever handle it already held.
    if (s == INVALID_SOCKET) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    target.Attach(s);
}

void CNetSocket::Attach(SOCKET hSocket)
{
    // Attaching the handle already held must not close it, or the object would keep a dead
    // descriptor.
    if (m_hSocket != hSocket) {
        Close();
    }
    m_hSocket = hSocket;
}

SOCKET CNetSocket::Detach()
{
    SOCKET s = m_hSocket;
    m_hSocket = INVALID_SOCKET;
    return s;
}

int CNetSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET) {
        return -1;
    }
    int rc = sys::CloseSocket(m_hSocket);
    // Forgotten even if closing failed, so a second Close returns -1 and cannot hit a reused
    // descriptor number.
    m_hSocket = INVALID_SOCKET;
    return rc;
}

int CNetSocket::Send(const void* pData, int nLength, int nFlags)
{
    int n = sys::Send(m_hSocket, pData, nLength, nFlags);
    if (n == SOCKET_ERROR) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    return n;
}

int CNetSocket::Receive(void* pBuffer, int nLength, int nFlags)
{
    int n = sys::Receive(m_hSocket, pBuffer, nLength, nFlags);
    if (n == SOCKET_ERROR) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    return n;
}

bool CNetSocket::WaitReadable(DWORD dwMilliseconds)
{
    int rc = sys::WaitSocket(m_hSocket, false, dwMilliseconds);
    if (rc < 0) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    return rc > 0;
}

bool CNetSocket::WaitWritable(DWORD dwMilliseconds)
{
    int rc = sys::WaitSocket(m_hSocket, true, dwMilliseconds);
    if (rc < 0) {
        CNetSocketException::Throw(sys::LastSocketError());
    }
    return rc > 0;
}

unsigned short CNetSocket::GetLocalPort() const
{
    return m_hSocket == INVALID_SOCKET ? 0 : sys::LocalPort(m_hSocket);
}

std::string CNetSocket::AddressToText(const void* pAddress)
{
    // A null address takes the unspecified family and so ends in the same WSAEFAULT throw.
    const int nFamily = pAddress == nullptr ? kFamilyUnspecified : sys::AddressFamily(pAddress);
    if (nFamily != kFamilyIPv4 && nFamily != kFamilyIPv6) {
        CNetSocketException::Throw(WSAEFAULT);
    }
    return sys::NumericAddress(pAddress);
}
