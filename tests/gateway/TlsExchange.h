#pragma once
// A blocking TLS client for the gateway's end-to-end tests: connect to loopback, send one raw
// request, read until the server closes. Every step is bounded by one deadline.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <ctime>
#include <memory>
#include <string>

namespace tlstest {

struct Result {
    bool ok = false;  // connected, handshake done, request sent
    std::string answer;  // every byte received until the close
    std::string error;
};

// One connection: handshake (with SNI strServerName), send strRequest, read to the end.
// pSession, when given, is offered for resumption and replaced by the connection's session.
inline Result Exchange(const std::string& strRequest, int nPort = 60342, int nTimeoutSeconds = 10,
                       SSL_SESSION** ppSession = nullptr, const std::string& strServerName = "local.ledgro.localhost")
{
    Result r;
    static SSL_CTX* s_ctx = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // the tests' own self-signed certificate
        return ctx;
    }();
    const std::time_t deadline = std::time(nullptr) + nTimeoutSeconds;
    const std::string strTarget = "127.0.0.1:" + std::to_string(nPort);
    BIO* bio = BIO_new_connect(strTarget.c_str());
    if (bio == nullptr) {
        r.error = "BIO_new_connect";
        return r;
    }
    BIO_set_nbio(bio, 1);
    if (BIO_do_connect_retry(bio, nTimeoutSeconds, 0) <= 0) {
        BIO_free(bio);
        r.error = "connect";
        return r;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(s_ctx), &SSL_free);
    SSL_set_bio(ssl.get(), bio, bio);
    SSL_set_tlsext_host_name(ssl.get(), strServerName.c_str());
    if (ppSession != nullptr && *ppSession != nullptr) {
        SSL_set_session(ssl.get(), *ppSession);
    }
    // Runs op until it succeeds, waiting on the socket as the TLS layer asks; false on failure,
    // timeout or (for reads) the end of the stream.
    auto drive = [&](auto op, bool bReading, int& nResult) {
        for (;;) {
            nResult = op();
            if (nResult > 0) return true;
            int e = SSL_get_error(ssl.get(), nResult);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
            if (BIO_wait(bio, deadline, 0) <= 0) {
                r.error = bReading ? "read timeout" : "timeout";
                return false;
            }
        }
    };
    int n = 0;
    if (!drive([&] { return SSL_connect(ssl.get()); }, false, n)) {
        if (r.error.empty()) r.error = "handshake";
        return r;
    }
    std::size_t nSent = 0;
    while (nSent < strRequest.size()) {
        if (!drive(
                [&] {
                    return SSL_write(ssl.get(), strRequest.data() + nSent, static_cast<int>(strRequest.size() - nSent));
                },
                false, n)) {
            if (r.error.empty()) r.error = "write";
            return r;
        }
        nSent += static_cast<std::size_t>(n);
    }
    r.ok = true;
    char buffer[16384];
    while (drive([&] { return SSL_read(ssl.get(), buffer, sizeof(buffer)); }, true, n)) {
        r.answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (ppSession != nullptr) {
        if (*ppSession != nullptr) SSL_SESSION_free(*ppSession);
        *ppSession = SSL_get1_session(ssl.get());
    }
    ERR_clear_error();
    return r;
}

}  // namespace tlstest
