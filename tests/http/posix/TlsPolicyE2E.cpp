#include "http/HttpServer.h"

#include "http/HttpClient.h"
#include "http/HttpServerSetting.h"
#include "tests/http/HttpE2ESupport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>
#include <vector>

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new e2e::Environment());

// What a client offers: a protocol range, and its TLS 1.2 cipher list in its own order of preference.
struct TlsOffer {
    const char* name;
    int nMinVersion;
    int nMaxVersion;
    const char* pszTls12Ciphers;  // null: OpenSSL's default list
    bool bAccepted;
    const char* pszNegotiated;  // the suite the server must pick; null: not checked
};

// The handshake's outcome: the negotiated suite, or empty when the server refused the offer.
std::string Handshake(const TlsOffer& offer)
{
    SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(pCtx, offer.nMinVersion);
    SSL_CTX_set_max_proto_version(pCtx, offer.nMaxVersion);
    // The older protocols must be offerable at all for the server to be the one refusing them.
    SSL_CTX_set_security_level(pCtx, 0);
    if (offer.pszTls12Ciphers != nullptr) {
        SSL_CTX_set_cipher_list(pCtx, offer.pszTls12Ciphers);
    }
    e2e::TcpClient tcp;
    std::string strSuite;
    if (tcp.IsConnected()) {
        SSL* pSSL = SSL_new(pCtx);
        SSL_set_fd(pSSL, tcp.m_s);
        if (SSL_connect(pSSL) == 1) {
            strSuite = SSL_get_cipher_name(pSSL);
        }
        SSL_free(pSSL);
    }
    ERR_clear_error();
    SSL_CTX_free(pCtx);
    return strSuite;
}

class TlsPolicyE2E : public ::testing::TestWithParam<TlsOffer> {
protected:
    static void SetUpTestSuite()
    {
        s_settings.FreeVirtualDirs();
        s_settings.m_wListenPort = e2e::kPort;
        s_settings.m_pClientClass = RuntimeClassOf<CHttpClient, CThreadPoolClient>();
        s_settings.m_nSSLProtocol = SSL_V2_OR_V3;
        s_settings.m_strCertificateFile = e2e::Environment::GoodPem();
        s_settings.m_dwSSLNegotiationTimeout = 2000;
        s_settings.m_dwIdleTimeout = 400;
        s_pServer = new e2e::LoggingHttpServer();
        ASSERT_TRUE(s_pServer->Start(&s_settings));
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }

    static CHttpServerSetting s_settings;
    static e2e::LoggingHttpServer* s_pServer;
};

CHttpServerSetting TlsPolicyE2E::s_settings;
e2e::LoggingHttpServer* TlsPolicyE2E::s_pServer = nullptr;

TEST_P(TlsPolicyE2E, OffersOnlyForwardSecretAeadSuitesInItsOwnOrder)
{
    const TlsOffer& offer = GetParam();
    const std::string strSuite = Handshake(offer);
    if (!offer.bAccepted) {
        EXPECT_EQ(strSuite, "") << "the server accepted a suite it must not offer";
        return;
    }
    ASSERT_NE(strSuite, "") << "handshake refused";
    if (offer.pszNegotiated != nullptr) {
        EXPECT_EQ(strSuite, offer.pszNegotiated);
    }
}

// The test certificate carries an ECDSA P-256 key, so the ECDSA suites are the ones that can apply.
INSTANTIATE_TEST_SUITE_P(
    Offers, TlsPolicyE2E,
    ::testing::Values(TlsOffer{"Tls13AsBefore", TLS1_3_VERSION, TLS1_3_VERSION, nullptr, true, nullptr},
                      TlsOffer{"Tls12Gcm", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true,
                               "ECDHE-ECDSA-AES256-GCM-SHA384"},
                      TlsOffer{"Tls12ChaCha", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true,
                               "ECDHE-ECDSA-CHACHA20-POLY1305"},
                      // The client prefers ChaCha20; the server's own order puts AES-128-GCM first.
                      TlsOffer{
                          "Tls12ServerOrderWins", TLS1_2_VERSION, TLS1_2_VERSION,
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256",
                          true, "ECDHE-ECDSA-AES128-GCM-SHA256"},
                      TlsOffer{"Tls12CbcSha1", TLS1_2_VERSION, TLS1_2_VERSION,
                               "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", false, nullptr},
                      TlsOffer{"Tls12CbcSha2", TLS1_2_VERSION, TLS1_2_VERSION,
                               "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384", false, nullptr},
                      TlsOffer{"Tls12NoForwardSecrecy", TLS1_2_VERSION, TLS1_2_VERSION,
                               "AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA", false, nullptr},
                      TlsOffer{"Tls11", TLS1_1_VERSION, TLS1_1_VERSION, nullptr, false, nullptr}),
    [](const ::testing::TestParamInfo<TlsOffer>& info) { return std::string(info.param.name); });

class TlsSessionsE2E : public TlsPolicyE2E { };

// Each worker serves from a context of its own; they share the ticket keys, so a session that
// began on one worker resumes on every other.
TEST_F(TlsSessionsE2E, ASessionResumesOnEveryWorker)
{
    SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
    const std::string strRequest = "GET /index.html HTTP/1.0\r\n\r\n";
    // The whole exchange on one connection; TLS 1.3 tickets come after the handshake, so reading
    // the answer takes them in. A connection freed without its close alert would spoil the session.
    const auto finish = [&](SSL* pSSL) {
        SSL_write(pSSL, strRequest.data(), static_cast<int>(strRequest.size()));
        char buffer[4096];
        while (SSL_read(pSSL, buffer, sizeof buffer) > 0) {
        }
        SSL_shutdown(pSSL);
    };
    SSL_SESSION* pSession = nullptr;
    {
        e2e::TcpClient tcp;
        SSL* pSSL = SSL_new(pCtx);
        SSL_set_fd(pSSL, tcp.m_s);
        ASSERT_EQ(SSL_connect(pSSL), 1);
        finish(pSSL);
        pSession = SSL_get1_session(pSSL);
        SSL_free(pSSL);
    }
    // Each handshake holds its worker until its request comes, so the ten land on ten workers.
    const int nWorkers = s_settings.m_nThreadCount;
    std::vector<std::unique_ptr<e2e::TcpClient>> tcps;
    std::vector<SSL*> ssls;
    int nResumed = 0;
    for (int i = 0; i < nWorkers; ++i) {
        tcps.push_back(std::make_unique<e2e::TcpClient>());
        SSL* pSSL = SSL_new(pCtx);
        SSL_set_fd(pSSL, tcps.back()->m_s);
        SSL_set_session(pSSL, pSession);
        EXPECT_EQ(SSL_connect(pSSL), 1);
        nResumed += SSL_session_reused(pSSL) ? 1 : 0;
        ssls.push_back(pSSL);
    }
    for (SSL* pSSL : ssls) {
        finish(pSSL);
        SSL_free(pSSL);
    }
    ERR_clear_error();
    SSL_SESSION_free(pSession);
    SSL_CTX_free(pCtx);
    EXPECT_EQ(nResumed, nWorkers);
}

}  // namespace
