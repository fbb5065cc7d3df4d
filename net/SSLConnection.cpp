#include "net/SSLConnection.h"

#include <openssl/ssl.h>
#include <thread>

namespace {

// A peer that never answers the close alert costs the worker no more than this many tries.
constexpr int kShutdownAttempts = 3;

}  // namespace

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
    for (int i = 0; i < kShutdownAttempts; ++i) {
        if (SSL_shutdown(m_pSSL) != 0) {
            break;
        }
        std::this_thread::yield();
    }
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
}
