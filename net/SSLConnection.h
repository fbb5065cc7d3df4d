#pragma once
// Owner of the OpenSSL object of one connection, and the server side of its handshake. A worker
// holds one; it is empty between connections, and empty also marks a plain connection to the
// entry points of ClientIO.h.
#include "net/SSLServerContext.h"
#include "platform/Socket.h"
#include "platform/Types.h"

struct ssl_st;
class CWaitable;

class CSSLConnection {
public:
    CSSLConnection() = default;
    ~CSSLConnection() { Close(); }
    CSSLConnection(const CSSLConnection&) = delete;
    CSSLConnection& operator=(const CSSLConnection&) = delete;

    // A new TLS object from the context, bound to the socket. False (holding nothing) when it
    // cannot be made; OpenSSL's error queue says why.
    bool Create(const CSSLServerContext& context, SOCKET hSocket);
    // The server's handshake, over within dwTimeout however the client spaces its bytes; evtStop
    // ends it at once. On failure nResult and nError are the last SSL_accept result and its
    // SSL_get_error code, and the error queue holds this handshake's entries only.
    bool Accept(DWORD dwTimeout, CWaitable& evtStop, int& nResult, int& nError);
    // One step of the handshake on a non-blocking socket, without waiting: kDone once it is over,
    // kWantRead or kWantWrite while it waits for the socket, kFailed with nResult and nError as
    // for Accept.
    enum class EStep { kDone, kWantRead, kWantWrite, kFailed };
    EStep AcceptStep(int& nResult, int& nError);

    // Hands the object over; this connection is empty afterwards.
    ssl_st* Detach();

    // Close first, then hold the new object.
    void Attach(ssl_st* pSSL);
    ssl_st* Get() const { return m_pSSL; }
    // Sends the close alert once (the peer's is not waited for), then frees the object. Does
    // nothing when empty.
    void Close();
    // Sends the close alert as Close does but keeps the object, which no longer touches its
    // socket: it may be freed later, on another thread, after the socket is closed.
    void SendCloseAlert();

    ssl_st* m_pSSL = nullptr;
};
