#pragma once
// TLS helpers for tests: a throwaway self-signed certificate made in memory, a server context
// built from it, and a small blocking TLS client for loopback with timeouts throughout.
#include "platform/Socket.h"
#include "platform/Types.h"

#include <openssl/types.h>
#include <string>

namespace testtls {

// A fresh ECDSA P-256 key and a self-signed certificate for strCommonName, both as PEM text.
// The certificate also names strCommonName, 127.0.0.1 and ::1 as subject alternative names.
bool MakeSelfSignedPem(std::string& strCertPem, std::string& strKeyPem,
                       const std::string& strCommonName = "local.ledgro.localhost");
// Certificate then key in one file, the layout the server reads; false when it cannot be written.
bool WriteCombinedPem(const std::string& strPath, const std::string& strCommonName = "local.ledgro.localhost");
// A TLS server context with a fresh certificate; the caller frees it (SSL_CTX_free or
// CSSLServerContext::Attach).
SSL_CTX* MakeServerContext();

// A blocking TLS client on loopback. Every step is bounded by the timeout given to it.
class CTlsClient {
public:
    CTlsClient();
    ~CTlsClient();
    CTlsClient(const CTlsClient&) = delete;
    CTlsClient& operator=(const CTlsClient&) = delete;

    // TCP connect to strAddress:nPort (numeric, default 127.0.0.1) and the TLS handshake. The
    // server's certificate is not checked: tests bring their own throwaway one.
    bool Connect(unsigned short nPort, DWORD dwTimeout = 5000, const std::string& strAddress = "127.0.0.1");
    // TCP connect only; Handshake runs the TLS part (tests that act between the two).
    bool ConnectTcp(unsigned short nPort, const std::string& strAddress = "127.0.0.1");
    bool Handshake(DWORD dwTimeout = 5000);
    // Sends every byte as one TLS write (split into records only past the record size).
    bool Send(const std::string& strData, DWORD dwTimeout = 5000);
    // Reads until the server closes (clean close alert or TCP close) or the time runs out;
    // false on a time-out or a TLS error (what arrived is still in strData).
    bool ReadUntilClose(std::string& strData, DWORD dwTimeout = 5000);
    // Shrinks the kernel receive buffer before connecting (for peers that stop reading).
    void SetSmallReceiveBuffer(int nBytes) { m_nReceiveBuffer = nBytes; }
    // Shrinks the kernel send buffer when connecting (for a send that waits on the peer's reads).
    void SetSmallSendBuffer(int nBytes) { m_nSendBuffer = nBytes; }
    void Close();
    SOCKET GetSocket() const { return m_hSocket; }
    SSL* GetSSL() const { return m_pSSL; }

private:
    // Waits as OpenSSL asked; false when the time ran out or the error is final.
    bool WaitForRetry(int nResult, DWORD dwTimeout);

    SOCKET m_hSocket = INVALID_SOCKET;
    SSL_CTX* m_pCtx = nullptr;
    SSL* m_pSSL = nullptr;
    int m_nReceiveBuffer = 0;
    int m_nSendBuffer = 0;
};

// Connect, handshake, send strRequest, read the answer until close: one call for end-to-end tests.
bool Exchange(unsigned short nPort, const std::string& strRequest, std::string& strResponse, DWORD dwTimeout = 5000);

}  // namespace testtls
