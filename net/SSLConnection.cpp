#include "net/SSLConnection.h"

#include "net/Deadline.h"
#include "platform/Waitable.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

bool CSSLConnection::Create(const CSSLServerContext& context, SOCKET hSocket)
{
    SSL* pSSL = context.Get() != nullptr ? SSL_new(context.Get()) : nullptr;
    if (pSSL == nullptr) {
        return false;
    }
    // A connection waiting in the handshake or for its request holds no record buffers: the
    // listener may hold hundreds of them.
    SSL_set_mode(pSSL, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_set_fd(pSSL, hSocket) != 1) {
        SSL_free(pSSL);  // never bound: no close alert to send
        return false;
    }
    Attach(pSSL);
    return true;
}

bool CSSLConnection::Accept(DWORD dwTimeout, CWaitable& evtStop, int& nResult, int& nError)
{
    const CDeadline deadline(dwTimeout);
    CFdWaitable readable(SSL_get_fd(m_pSSL), CWaitable::kReadable);
    for (;;) {
        const EStep step = AcceptStep(nResult, nError);
        if (step == EStep::kDone) {
            return true;
        }
        const DWORD dwLeft = deadline.Remaining();
        if (step != EStep::kWantRead || dwLeft == 0 ||
            WaitForMultipleObjects({&readable, &evtStop}, false, dwLeft) != WAIT_OBJECT_0) {
            return false;
        }
    }
}

CSSLConnection::EStep CSSLConnection::AcceptStep(int& nResult, int& nError)
{
    // SSL_get_error reads the thread's error queue: only this handshake's entries may be there.
    ERR_clear_error();
    nResult = SSL_accept(m_pSSL);
    if (nResult == 1) {
        return EStep::kDone;
    }
    nError = SSL_get_error(m_pSSL, nResult);
    switch (nError) {
    case SSL_ERROR_WANT_READ: return EStep::kWantRead;
    case SSL_ERROR_WANT_WRITE: return EStep::kWantWrite;
    default: return EStep::kFailed;
    }
}

SSL* CSSLConnection::Detach()
{
    SSL* pSSL = m_pSSL;
    m_pSSL = nullptr;
    return pSSL;
}

void CSSLConnection::Attach(SSL* pSSL)
{
    if (m_pSSL != pSSL) {
        Close();
    }
    m_pSSL = pSSL;
}

void CSSLConnection::Close()
{
    if (m_pSSL == nullptr) {
        return;
    }
    SendCloseAlert();
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
}

void CSSLConnection::SendCloseAlert()
{
    if (m_pSSL == nullptr) {
        return;
    }
    // One close alert, without waiting for the peer's: the socket closes right after, and on a
    // non-blocking socket a full send buffer only loses the alert, never holds the worker.
    ERR_clear_error();
    SSL_shutdown(m_pSSL);
    ERR_clear_error();
    // Any later shutdown (Close) only marks the object: its socket may be closed, or reused.
    SSL_set_quiet_shutdown(m_pSSL, 1);
}
