/*
 * Makes self-signed certificates with OpenSSL and runs a TLS client over a non-blocking socket.
 * MakeSelfSignedPem feeds both certificate users: WriteCombinedPem puts its PEM texts in a file,
 * MakeServerContext parses them back into an SSL_CTX. In the client, ConnectTcp comes first, then
 * Handshake, then Send and ReadUntilClose. Those last three turn their timeout into one deadline,
 * try the OpenSSL call and let WaitForRetry sleep on the socket between tries. A failed step
 * leaves its socket and SSL objects in place until Close or the destructor.
 */
#include "tests/support/TestTls.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testtls {

namespace {

using Clock = std::chrono::steady_clock;

// Without the clamp, a deadline passed by 5 ms would turn -5 into an unsigned wait of about 49
// days. Fractions are cut: 0.4 ms left gives 0, which WaitForRetry takes as time run out.
DWORD Remaining(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

std::string BioText(BIO* pBio)
{
    char* pData = nullptr;
    // pData points into the BIO's own buffer, which has no terminator, so the text is copied by
    // length while the BIO still lives.
    long n = BIO_get_mem_data(pBio, &pData);
    return n > 0 ? std::string(pData, static_cast<std::size_t>(n)) : std::string();
}

bool AddExtension(X509* pCert, int nid, const char* pszValue)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, pCert, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nid, pszValue);
    if (pExt == nullptr) {
        return false;
    }
    // X509_add_ext stores a copy, so pExt is freed here whether or not the call succeeded.
    bool bOK = X509_add_ext(pCert, pExt, -1) == 1;
    X509_EXTENSION_free(pExt);
    return bOK;
}

}  // namespace

bool MakeSelfSignedPem(std::string& strCertPem, std::string& strKeyPem, const std::string& strCommonName)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> pCert(X509_new(), X509_free);
    if (!pKey || !pCert) {
        return false;
    }
    // Version numbers count from zero: 2 means X.509 v3, the version that carries extensions.
    X509_set_version(pCert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pCert.get()), 1);
    // Starting an hour back keeps the certificate valid for a peer whose clock lags by less than
    // that.
    X509_gmtime_adj(X509_getm_notBefore(pCert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(pCert.get()), 7L * 24 * 3600);
    X509_set_pubkey(pCert.get(), pKey.get());
    X509_NAME* pName = X509_get_subject_name(pCert.get());
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(strCommonName.c_str()),
                               -1, -1, 0);
    // Issuer equal to subject marks the certificate as self-signed. The name is copied, so the CN
    // entry has to be in it already.
    X509_set_issuer_name(pCert.get(), pName);
    const std::string strAltNames = "DNS:" + strCommonName + ",IP:127.0.0.1,IP:::1";
    // Signing comes last because the signature covers every field and extension set before it.
    if (!AddExtension(pCert.get(), NID_subject_alt_name, strAltNames.c_str()) ||
        X509_sign(pCert.get(), pKey.get(), EVP_sha256()) == 0) {
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> pCertBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pKeyBio(BIO_new(BIO_s_mem()), BIO_free);
    if (!pCertBio || !pKeyBio || PEM_write_bio_X509(pCertBio.get(), pCert.get()) != 1 ||
        PEM_write_bio_PrivateKey(pKeyBio.get(), pKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return false;
    }
    // The outputs are assigned only once everything has worked, so on false the caller's strings
    // are unchanged.
    strCertPem = BioText(pCertBio.get());
    strKeyPem = BioText(pKeyBio.get());
    return true;
}

bool WriteCombinedPem(const std::string& strPath, const std::string& strCommonName)
{
    std::string strCert, strKey;
    if (!MakeSelfSignedPem(strCert, strKey, strCommonName)) {
        return false;
    }
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strCert << strKey;
    return static_cast<bool>(out);
}

SSL_CTX* MakeServerContext()
{
    std::string strCert, strKey;
    if (!MakeSelfSignedPem(strCert, strKey)) {
        return nullptr;
    }
    SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
    if (pCtx == nullptr) {
        return nullptr;
    }
    // These BIOs read straight from strCert and strKey without copying, so both strings must
    // outlive them.
    BIO* pCertBio = BIO_new_mem_buf(strCert.data(), static_cast<int>(strCert.size()));
    BIO* pKeyBio = BIO_new_mem_buf(strKey.data(), static_cast<int>(strKey.size()));
    X509* pCert = PEM_read_bio_X509(pCertBio, nullptr, nullptr, nullptr);
    EVP_PKEY* pKey = PEM_read_bio_PrivateKey(pKeyBio, nullptr, nullptr, nullptr);
    const bool bOK = pCert != nullptr && pKey != nullptr && SSL_CTX_use_certificate(pCtx, pCert) == 1 &&
                     SSL_CTX_use_PrivateKey(pCtx, pKey) == 1 && SSL_CTX_check_private_key(pCtx) == 1;
    // The context holds its own references by now, and the free calls accept null, so success and
    // failure share this clean-up.
    X509_free(pCert);
    EVP_PKEY_free(pKey);
    BIO_free(pCertBio);
    BIO_free(pKeyBio);
    if (!bOK) {
        SSL_CTX_free(pCtx);
        return nullptr;
    }
    return pCtx;
}

CTlsClient::CTlsClient() = default;

CTlsClient::~CTlsClient()
{
    Close();
}

bool CTlsClient::ConnectTcp(unsigned short nPort, const std::string& strAddress)
{
    Close();
    int nError = 0;
    m_hSocket = sys::ConnectTo(strAddress, nPort, &nError);
    if (m_hSocket == INVALID_SOCKET) {
        return false;
    }
    // Sizes are applied to the connected socket, so a setter called after this affects only the
    // next connection. 0 keeps the system's default.
    if (m_nReceiveBuffer > 0) {
        sys::SetBufferSize(m_hSocket, false, m_nReceiveBuffer);
    }
    if (m_nSendBuffer > 0) {
        sys::SetBufferSize(m_hSocket, true, m_nSendBuffer);
    }
    // The timeouts depend on this: on a blocking socket SSL_connect or SSL_read could sit in the
    // kernel past the deadline.
    return sys::SetNonBlocking(m_hSocket, true) == 0;
}

// Needs a fresh ConnectTcp each time, since m_pCtx and m_pSSL are overwritten without freeing what
// they held.
bool CTlsClient::Handshake(DWORD dwTimeout)
{
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (m_pCtx == nullptr) {
        return false;
    }
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_NONE, nullptr);
    m_pSSL = SSL_new(m_pCtx);
    if (m_pSSL == nullptr || SSL_set_fd(m_pSSL, m_hSocket) != 1) {
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeout);
    for (;;) {
        // SSL_get_error also looks at the thread's error queue; a stale entry there would make an
        // ordinary "want read" look like a final error.
        ERR_clear_error();
        int rc = SSL_connect(m_pSSL);
        if (rc == 1) {
            return true;
        }
        if (!WaitForRetry(rc, Remaining(deadline))) {
            return false;
        }
    }
}

bool CTlsClient::Connect(unsigned short nPort, DWORD dwTimeout, const std::string& strAddress)
{
    return ConnectTcp(nPort, strAddress) && Handshake(dwTimeout);
}

// Must directly follow the failed call on m_pSSL. The direction to wait for comes from OpenSSL,
// not from the operation: a handshake step or a read may need the socket writable.
bool CTlsClient::WaitForRetry(int nResult, DWORD dwTimeout)
{
    const int nError = SSL_get_error(m_pSSL, nResult);
    if (nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE) {
        return false;
    }
    return dwTimeout > 0 && sys::WaitSocket(m_hSocket, nError == SSL_ERROR_WANT_WRITE, dwTimeout) == 1;
}

bool CTlsClient::Send(const std::string& strData, DWORD dwTimeout)
{
    if (m_pSSL == nullptr) {
        return false;
    }
    if (strData.empty()) {
        return true;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeout);
    for (;;) {
        ERR_clear_error();
        // Partial writes are not enabled, so a positive result means the whole string went out. A
        // retry must pass the same data and length, as this loop does.
        int rc = SSL_write(m_pSSL, strData.data(), static_cast<int>(strData.size()));
        if (rc > 0) {
            return true;
        }
        if (!WaitForRetry(rc, Remaining(deadline))) {
            return false;
        }
    }
}

// Appends to strData without clearing it. The deadline spans the whole read and is checked only
// when OpenSSL has to wait: at 5000 ms, a server sending one byte a second is cut off after about
// five seconds.
bool CTlsClient::ReadUntilClose(std::string& strData, DWORD dwTimeout)
{
    if (m_pSSL == nullptr) {
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeout);
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        int rc = SSL_read(m_pSSL, buffer, sizeof buffer);
        if (rc > 0) {
            strData.append(buffer, static_cast<std::size_t>(rc));
            continue;
        }
        const int nError = SSL_get_error(m_pSSL, rc);
        if (nError == SSL_ERROR_ZERO_RETURN) {
            return true;
        }
        // A server that closes the TCP connection without the close alert has still closed.
        if (nError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            return true;
        }
        // OpenSSL can also report the missing close alert as a protocol error with this reason.
        // Peeking leaves the entry queued, so WaitForRetry still sees any other error.
        if (nError == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            return true;
        }
        if (!WaitForRetry(rc, Remaining(deadline))) {
            return false;
        }
    }
}

// No close alert is sent; the peer just sees the TCP connection end. SSL_set_fd leaves the socket
// with the caller, so it is closed separately, and resetting each member makes a repeated call
// harmless.
void CTlsClient::Close()
{
    if (m_pSSL != nullptr) {
        SSL_free(m_pSSL);
        m_pSSL = nullptr;
    }
    if (m_pCtx != nullptr) {
        SSL_CTX_free(m_pCtx);
        m_pCtx = nullptr;
    }
    if (m_hSocket != INVALID_SOCKET) {
        sys::CloseSocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

// Succeeds only if the server closes after answering. Handshake, send and read each get the full
// dwTimeout, so 5000 can add up to about 15 seconds after the TCP connect.
bool Exchange(unsigned short nPort, const std::string& strRequest, std::string& strResponse, DWORD dwTimeout)
{
    CTlsClient client;
    return client.Connect(nPort, dwTimeout) && client.Send(strRequest, dwTimeout) &&
           client.ReadUntilClose(strResponse, dwTimeout);
}

}  // namespace testtls
