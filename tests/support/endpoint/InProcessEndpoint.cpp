/*
 * Runs one endpoint for the whole test process and builds the requests that suites send to it. The
 * constructor writes a certificate and the site's public key to a temporary folder, then either
 * launches the built program or lets StartInProcess set the process-wide settings and run the web
 * server on a thread. Both ways end in m_bServing, which callers must check because start-up
 * problems do not throw. Requests carry a token made with the private half of that same key. A
 * test environment registered by Start stops and deletes the endpoint after the last test.
 */
#include "tests/support/endpoint/InProcessEndpoint.h"

#include "app/WebServer.h"
#include "app/ZavoHttpServer.h"
#include "gateway/ClientToken.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "gateway/ZavoHttpClient.h"
#include "platform/ActionLog.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

namespace {
// Owned by StopEndpoint once set. Start keeps its own static copy of the pointer, so the endpoint
// must not be used after TearDown.
InProcessEndpoint* g_pEndpoint = nullptr;

class StopEndpoint : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Deleting it removes its folder (certificate, keys, log) with it.
        if (g_pEndpoint != nullptr) {
            // A program that served must end cleanly on Ctrl+C, as a confirmed Exit does.
            const bool bExternal = g_pEndpoint->External();
            // Stop drops m_pProgram, after which External() answers false, so the flag is read
            // first.
            const int nStatus = g_pEndpoint->Stop();
            EXPECT_TRUE(!bExternal || nStatus == 0) << "the program ended with status " << nStatus;
            delete g_pEndpoint;
            g_pEndpoint = nullptr;
        }
    }
};
}  // namespace

InProcessEndpoint& InProcessEndpoint::Start(const Options& options)
{
    // The static's initializer runs once even if several threads call Start together, and only
    // that first call's options are read.
    static InProcessEndpoint* endpoint = [&options]() {
        ::testing::AddGlobalTestEnvironment(new StopEndpoint);
        g_pEndpoint = new InProcessEndpoint(options);
        return g_pEndpoint;
    }();
    return *endpoint;
}

InProcessEndpoint::InProcessEndpoint(const Options& options)
{
    const std::string cert = m_dir.Path() + "/zavo.pem";
    if (!testtls::WriteCombinedPem(cert)) {
        return;
    }
    // The private half stays in memory for ValidToken; only the public half is written to the
    // folder.
    m_siteKey = tokentest::MakeRsaKey();
    const std::string pub = m_dir.Path() + "/zavo_auth.pem";
    if (!tokentest::WritePublicKey(m_siteKey.get(), pub)) {
        return;
    }
    if (ProgramEndpoint::Wanted()) {
        m_pProgram = std::make_unique<ProgramEndpoint>();
        m_bServing = m_pProgram->Start(m_dir.Path(), options.strRegistry, options.strProfile);
        m_strLog = m_pProgram->LogPath();
        if (!m_bServing) {
            ADD_FAILURE() << m_pProgram->Error();
        }
        return;
    }
    StartInProcess(options, cert);
}

void InProcessEndpoint::StartInProcess(const Options& options, const std::string& cert)
{
    const std::string config = m_dir.Path() + "/config";
    std::filesystem::create_directories(config);
    // m_strLog expects the log inside this folder, so the variable must be set before
    // OpenActionLog runs.
    SetTestVariable("XDG_CONFIG_HOME", config);
    m_strLog = config + "/Zavo-Log.txt";
    OpenActionLog();
    if (!options.strRegistry.empty()) {
        const std::string registry = m_dir.Path() + "/zavo-registry.ini";
        std::ofstream(registry) << options.strRegistry;
        SetTestVariable("ZAVO_REGISTRY_FILE", registry);
    }
    // Returning here leaves m_bServing false and no thread started, a state Stop can still clean
    // up.
    if (!LoadClientTokenKeyFile(m_dir.Path() + "/zavo_auth.pem")) {
        return;
    }
    SetGatewaySettings(GetDevelopmentGatewaySettings());

    // Filled before the server thread starts and deleted by Stop only after that thread has been
    // joined.
    g_pModuleRegistry = new CZavoModuleRegistry();
    if (options.registerModules) {
        options.registerModules(*g_pModuleRegistry);
    }

    SetHttpClientFactory([] { return new CZavoHttpClient(); });
    const DWORD idle = options.dwIdleTimeoutMs, handshake = options.dwHandshakeTimeoutMs;
    // Captures copies, because the adjuster is kept beyond this call, when options and cert may be
    // gone.
    SetWebServerSettingsAdjuster([cert, idle, handshake](CHttpServerSetting& s) {
        s.m_strCertificateFile = cert;
        s.m_dwIdleTimeout = idle;
        s.m_dwSSLNegotiationTimeout = handshake;
        // The suites compare every request's entries: none is held back here.
        s.m_nRefusalsLoggedPerSecond = kUnlimitedRefusalLog;
    });
    // A promise accepts one value and throws on a second. After a normal run the callback reports
    // true and the thread reports false once RunWebServer returns; the once_flag drops that later
    // report. Shared ownership keeps both objects alive after this function has returned.
    auto serving = std::make_shared<std::promise<bool>>();
    auto once = std::make_shared<std::once_flag>();
    auto report = [serving, once](bool b) { std::call_once(*once, [&] { serving->set_value(b); }); };
    SetWebServerServingCallback([report] { report(true); });
    std::future<bool> result = serving->get_future();
    // A start-up that fails returns at once and reports false.
    m_thread = std::thread([report] {
        RunWebServer(nullptr);
        report(false);
    });
    // get() would block on an unset promise, so it is called only when the wait says ready. After
    // 20 seconds without a report the endpoint counts as not serving, though its thread still runs
    // until Stop.
    m_bServing = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready && result.get();
}

// The folder stays the same, so the certificate and site key from the constructor still apply. A
// non-zero exit status skips the new start.
bool InProcessEndpoint::RestartProgram(const std::string& strProfile)
{
    if (!m_pProgram) {
        ADD_FAILURE() << "only the built program is restarted";
        return false;
    }
    const int nStatus = m_pProgram->Stop();
    EXPECT_EQ(nStatus, 0) << "the program ended with status " << nStatus;
    // The registry values were imported at the first start and stay in the program's registry.
    m_bServing = nStatus == 0 && m_pProgram->Start(m_dir.Path(), "", strProfile);
    if (!m_bServing) {
        ADD_FAILURE() << m_pProgram->Error();
    }
    return m_bServing;
}

int InProcessEndpoint::Stop()
{
    int nStatus = 0;
    if (m_pProgram) {
        nStatus = m_pProgram->Stop();
        m_pProgram.reset();
    }
    // The join has to come before the registry and token key are freed, since the server thread
    // may still be using them. With the built program, or after an early failure, there is no
    // thread and g_pWebServer is left alone.
    if (m_thread.joinable()) {
        g_pWebServer->Stop();
        m_thread.join();
    }
    m_bServing = false;
    delete g_pModuleRegistry;
    g_pModuleRegistry = nullptr;
    FreeClientTokenKey();
    return nStatus;
}

// PKCS#1 v1.5 private-key padding has no random part, so one key gives the same token each time. A
// failed encryption yields an empty string, which is encoded without any error here.
std::string SiteToken(EVP_PKEY* pSiteKey)
{
    return EncodeClientTokenValue(tokentest::Encrypt(pSiteKey, GetDevelopmentGatewaySettings().ClientTokenPlaintext));
}

std::string SiteApiRequest(const std::string& strToken, const std::string& strNamespace, const std::string& strCommand,
                           const std::string& strArguments)
{
    const CGatewaySettings& settings = GetDevelopmentGatewaySettings();
    // Values go in as given, so callers must form-encode them. "info", "get" and "a=1" make
    // "namespace=info&command=get&a=1" with a Content-Length of 30; without arguments there is no
    // trailing "&" and the length is 26.
    const std::string body =
        "namespace=" + strNamespace + "&command=" + strCommand + (strArguments.empty() ? "" : "&" + strArguments);
    // With no Connection header, HTTP/1.1 lets the server keep the connection open after its
    // answer.
    return "POST /api HTTP/1.1\r\n"
           "Host: " +
           settings.EndpointHostName +
           ":60342\r\n"
           "Referer: " +
           settings.AllowedOrigin +
           "/page.html\r\n"
           "Cookie: clientAuthToken=" +
           strToken +
           "\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string InProcessEndpoint::ValidToken() const
{
    return SiteToken(m_siteKey.get());
}

std::string InProcessEndpoint::ApiRequest(const std::string& strNamespace, const std::string& strCommand,
                                          const std::string& strArguments) const
{
    return SiteApiRequest(ValidToken(), strNamespace, strCommand, strArguments);
}

HttpAnswer SplitAnswer(const std::string& raw)
{
    HttpAnswer answer;
    std::size_t lineEnd = raw.find("\r\n");
    std::size_t headEnd = raw.find("\r\n\r\n");
    // Without a full header block the whole input goes to body and bComplete stays false, so a
    // test can still show what arrived.
    if (lineEnd == std::string::npos || headEnd == std::string::npos) {
        answer.body = raw;
        return answer;
    }
    answer.statusLine = raw.substr(0, lineEnd);
    // The +2 keeps the last header's line end. In "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nhi" lineEnd is
    // 15 and headEnd 21, so headers takes 6 characters from 17, "A: 1\r\n", and body starts at 25.
    // With no headers both positions are equal and the length is 0.
    answer.headers = raw.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
    answer.body = raw.substr(headEnd + 4);
    // Says nothing about the body, which is neither decoded nor compared with Content-Length.
    answer.bComplete = true;
    return answer;
}
