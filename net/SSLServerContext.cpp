#include "net/SSLServerContext.h"

#include <openssl/ssl.h>

void CSSLServerContext::Attach(SSL_CTX* pCtx)
{
    if (m_pCtx != pCtx) {
        Close();
    }
    m_pCtx = pCtx;
}

void CSSLServerContext::Close()
{
    if (m_pCtx != nullptr) {
        SSL_CTX_free(m_pCtx);
        m_pCtx = nullptr;
    }
}
