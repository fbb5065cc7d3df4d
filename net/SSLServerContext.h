#pragma once
// Owner of the listener's one OpenSSL server context, and its configuration: protocol, suites,
// certificate, chain, key, session timeout. Workers reach it through the plain pointer in each
// CHttpConnectionRecord; it is shared read-only while the pool runs.
#include <string>

struct ssl_ctx_st;

// Which protocol versions the context offers.
enum class ETlsVersions {
    Negotiated,  // the version-flexible method: TLS 1.2 and 1.3 as OpenSSL offers them
    Tls1Only,    // TLS 1.0 alone
    None,        // a protocol OpenSSL no longer offers (SSL v3): no context can be made
};

// The step at which building a context failed; OpenSSL's error queue holds its reasons.
enum class ETlsContextFailure { None, Context, Certificate, Chain, PrivateKey, KeyMismatch };

class CSSLServerContext {
public:
    CSSLServerContext() = default;
    ~CSSLServerContext() { Close(); }
    CSSLServerContext(const CSSLServerContext&) = delete;
    CSSLServerContext& operator=(const CSSLServerContext&) = delete;

    // Builds and holds a server context: the versions, TLS 1.2 with ECDHE and AEAD suites only in
    // the server's order, the certificate and its chain from strCertificateFile, the private key
    // from strKeyFile (the certificate file when empty), checked against the certificate, and
    // the session timeout in seconds (0: no reuse). Nothing is held after a failure.
    ETlsContextFailure Create(ETlsVersions versions, const std::string& strCertificateFile,
                              const std::string& strKeyFile, long lSessionTimeout);

    // Encrypts and decrypts session tickets with other's keys, so a session that began on one
    // context resumes on the other. False when the keys cannot be copied.
    bool ShareTicketKeysWith(const CSSLServerContext& other);

    // Frees the context held so far, then holds the new one.
    void Attach(ssl_ctx_st* pCtx);
    ssl_ctx_st* Get() const { return m_pCtx; }
    void Close();

    ssl_ctx_st* m_pCtx = nullptr;
};
