#pragma once
// Owner of the listener's one OpenSSL server context. Workers reach it through the plain
// pointer in each CHttpConnectionRecord; it is shared read-only while the pool runs.
#include <openssl/types.h>

class CSSLServerContext {
public:
    CSSLServerContext() = default;
    ~CSSLServerContext() { Close(); }
    CSSLServerContext(const CSSLServerContext&) = delete;
    CSSLServerContext& operator=(const CSSLServerContext&) = delete;

    // Frees the context held so far, then holds the new one.
    void Attach(SSL_CTX* pCtx);
    SSL_CTX* Get() const { return m_pCtx; }
    void Close();

    SSL_CTX* m_pCtx = nullptr;
};
