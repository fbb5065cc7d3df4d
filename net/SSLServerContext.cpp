#include "net/SSLServerContext.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

// ECDHE key exchange with AEAD ciphers only: no CBC suites and no static RSA key exchange.
// TLS 1.3 keeps OpenSSL's suites, which are all of that kind.
constexpr const char* kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

EVP_PKEY* ReadPrivateKey(const std::string& strFile)
{
    BIO* pBio = BIO_new_file(strFile.c_str(), "r");
    if (pBio == nullptr) {
        return nullptr;
    }
    EVP_PKEY* pKey = PEM_read_bio_PrivateKey(pBio, nullptr, nullptr, nullptr);
    BIO_free(pBio);
    return pKey;
}

SSL_CTX* NewContext(ETlsVersions versions)
{
    if (versions == ETlsVersions::None) {
        return nullptr;
    }
    SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
    if (pCtx == nullptr) {
        return nullptr;
    }
    const bool bVersions = versions != ETlsVersions::Tls1Only || (SSL_CTX_set_min_proto_version(pCtx, TLS1_VERSION) &&
                                                                  SSL_CTX_set_max_proto_version(pCtx, TLS1_VERSION));
    if (!bVersions || SSL_CTX_set_cipher_list(pCtx, kTls12Ciphers) != 1 ||
        (SSL_CTX_set_options(pCtx, SSL_OP_CIPHER_SERVER_PREFERENCE) & SSL_OP_CIPHER_SERVER_PREFERENCE) == 0) {
        SSL_CTX_free(pCtx);
        return nullptr;
    }
    return pCtx;
}

ETlsContextFailure Configure(SSL_CTX* pCtx, const std::string& strCertificateFile, const std::string& strKeyFile,
                             long lSessionTimeout)
{
    if (SSL_CTX_use_certificate_file(pCtx, strCertificateFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return ETlsContextFailure::Certificate;
    }
    if (SSL_CTX_use_certificate_chain_file(pCtx, strCertificateFile.c_str()) != 1) {
        return ETlsContextFailure::Chain;
    }
    EVP_PKEY* pKey = ReadPrivateKey(strKeyFile.empty() ? strCertificateFile : strKeyFile);
    if (pKey == nullptr) {
        return ETlsContextFailure::PrivateKey;
    }
    // OpenSSL refuses to install a key that does not fit the certificate; checking first keeps
    // a mismatch reported as what it is rather than as an unreadable key.
    X509* pCert = SSL_CTX_get0_certificate(pCtx);
    const bool bMatches = pCert != nullptr && X509_check_private_key(pCert, pKey) == 1 &&
                          SSL_CTX_use_PrivateKey(pCtx, pKey) == 1 && SSL_CTX_check_private_key(pCtx) == 1;
    EVP_PKEY_free(pKey);
    if (!bMatches) {
        return ETlsContextFailure::KeyMismatch;
    }
    SSL_CTX_set_timeout(pCtx, lSessionTimeout);
    // One ticket per connection is what a browser uses; the default second one is work for nothing.
    SSL_CTX_set_num_tickets(pCtx, 1);
    // A connection's record buffers are given back as soon as they are empty: those of the
    // handshake and the request by the I/O loop that filled them, the answer's by the worker.
    // Otherwise the worker frees the loop's buffers at the close, in the loop's heap arena, whose
    // lock the loop is often taking at that moment (most of the futex calls a request).
    SSL_CTX_set_mode(pCtx, SSL_MODE_RELEASE_BUFFERS);
    return ETlsContextFailure::None;
}

}  // namespace

ETlsContextFailure CSSLServerContext::Create(ETlsVersions versions, const std::string& strCertificateFile,
                                             const std::string& strKeyFile, long lSessionTimeout)
{
    Close();
    SSL_CTX* pCtx = NewContext(versions);
    if (pCtx == nullptr) {
        return ETlsContextFailure::Context;
    }
    const ETlsContextFailure failure = Configure(pCtx, strCertificateFile, strKeyFile, lSessionTimeout);
    if (failure != ETlsContextFailure::None) {
        SSL_CTX_free(pCtx);
        return failure;
    }
    Attach(pCtx);
    return ETlsContextFailure::None;
}

bool CSSLServerContext::ShareTicketKeysWith(const CSSLServerContext& other)
{
    // Name, encryption key and MAC key: the 80 bytes OpenSSL keeps per context.
    unsigned char keys[80];
    const bool bShared = m_pCtx != nullptr && other.m_pCtx != nullptr &&
                         SSL_CTX_get_tlsext_ticket_keys(other.m_pCtx, keys, sizeof keys) == 1 &&
                         SSL_CTX_set_tlsext_ticket_keys(m_pCtx, keys, sizeof keys) == 1;
    OPENSSL_cleanse(keys, sizeof keys);
    return bShared;
}

void CSSLServerContext::Attach(ssl_ctx_st* pCtx)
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
