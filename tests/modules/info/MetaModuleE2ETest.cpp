/*
 * Runs the web server once per test process and checks, over real TLS connections, the exact text
 * the meta module returns. The first test to ask for the server builds it: files and environment
 * variables first, then the token key, settings and modules, and last the thread that serves. Each
 * request carries a token made with the key pair held by the test, and the raw reply is split into
 * status line, headers and body for comparison. The tests share that one server and the global
 * module registry, which a global test environment takes down after the last test.
 */
#include "modules/info/ZavoModuleMeta.h"

#include "app/ActionLog.h"
#include "gateway/ClientToken.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "gateway/ModuleRegistry.h"
#include "gateway/ZavoHttpClient.h"
#include "http/WebServer.h"
#include "http/ZavoHttpServer.h"
#include "tests/gateway/TokenTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The meta module served by the real endpoint on 127.0.0.1:60342: TLS, the gateway's screening
// and dispatch, and the module over the host's system information (this machine, plus a
// registry file made for the test).
namespace {
// The settings adjuster below does not set a port, so this must match the one the server picks
// itself; ApiRequest repeats it in the Host header.
constexpr unsigned short kPort = 60342;
// Twice the server's own 5000 ms limits, so a stalled connection reaches the server's timeout
// before the client gives up.
constexpr DWORD kBoundMs = 10000;

// The scan module's place in the registry: only its name and version are read here.
class CScanStandIn : public CZavoModule {
public:
    std::string GetModuleName() override { return "ZavoModuleScan"; }
    std::string GetModuleVersion() override { return "1.0"; }
    std::string GetModuleNamespace() override { return "scan"; }
    std::string GetCommandList() override { return "{scan,listAvailableDevices}"; }
    std::string ExecuteCommand(std::string, std::string) override { return "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND"; }
    bool IsModuleReady() override { return true; }
    bool HasCommand(std::string) override { return false; }
};

class MetaServer {
public:
    static MetaServer& Get()
    {
        // Built on the first call, which blocks until the server is serving, has failed or 20
        // seconds have passed.
        static MetaServer server;
        return server;
    }
    bool Serving() const { return m_bServing; }
    EVP_PKEY* SiteKey() const { return m_siteKey.get(); }

    void Stop()
    {
        // The thread is not joinable when the constructor returned early or Stop has already run,
        // and then the web server pointer is not touched.
        if (m_thread.joinable()) {
            g_pWebServer->Stop();
            m_thread.join();
        }
        // Only after the join, because requests still being served use the registered modules.
        delete g_pModuleRegistry;
        g_pModuleRegistry = nullptr;
        FreeClientTokenKey();
    }

private:
    MetaServer()
    {
        const std::string config = m_dir.Path() + "/config";
        std::filesystem::create_directories(config);
        // The environment belongs to the whole process, so both variables are set before the
        // serving thread exists.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        OpenActionLog();

        // .NET 4.0 full with servicing 1 beside 3.5 SP1, as a registry file gives it on Linux.
        const std::string registry = m_dir.Path() + "/zavo-registry.ini";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is published. With both versions installed, the expected answer names the newer
        // one, "4.0 full".
        std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
                                   "Install=dword:00000001\nVersion=4.0.30319\nServicing=dword:00000001\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\n"
                                   "Install=dword:00000001\nVersion=3.5.30729.01\nSP=dword:00000001\n";
        setenv("ZAVO_REGISTRY_FILE", registry.c_str(), 1);

        const std::string cert = m_dir.Path() + "/zavo.pem";
        if (!testtls::WriteCombinedPem(cert)) {
            // Leaving early keeps m_bServing false, so every test of the fixture fails in SetUp
            // instead of waiting for a server that never started.
            return;
        }
        m_siteKey = tokentest::MakeRsaKey();
        const std::string pub = m_dir.Path() + "/zavo_auth.pem";
        // The gateway gets only the public half; the pair stays in m_siteKey, where ApiRequest
        // uses it to make matching tokens.
        if (!tokentest::WritePublicKey(m_siteKey.get(), pub) || !LoadClientTokenKeyFile(pub)) {
            return;
        }
        SetGatewaySettings(GetDevelopmentGatewaySettings());

        // Registered as the application does: the meta module first.
        g_pModuleRegistry = new CZavoModuleRegistry();
        g_pModuleRegistry->Register(std::make_unique<CZavoModuleMeta>());
        g_pModuleRegistry->Register(std::make_unique<CScanStandIn>());

        SetHttpClientFactory([] { return new CZavoHttpClient(); });
        // The path is captured by value, since the adjuster stays registered after this
        // constructor's locals are gone.
        SetWebServerSettingsAdjuster([cert](CHttpServerSetting& s) {
            s.m_strCertificateFile = cert;
            s.m_dwIdleTimeout = 5000;
            s.m_dwSSLNegotiationTimeout = 5000;
        });
        // Shared ownership, because the serving thread's copy of report is used again when the
        // server ends, long after the constructor has returned.
        auto serving = std::make_shared<std::promise<bool>>();
        auto once = std::make_shared<std::once_flag>();
        // Setting a promise twice throws. A normal run reports twice, true when serving begins and
        // false when RunWebServer returns, so only the first report may reach the promise.
        auto report = [serving, once](bool b) { std::call_once(*once, [&] { serving->set_value(b); }); };
        SetWebServerServingCallback([report] { report(true); });
        std::future<bool> result = serving->get_future();
        // A start-up that fails returns at once and reports false.
        m_thread = std::thread([report] { report(RunWebServer(nullptr) != FALSE && false); });
        // On a timeout the && skips get(), which would otherwise block until a report came.
        m_bServing = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready && result.get();
    }

    TempDir m_dir;
    tokentest::Pkey m_siteKey;
    // Destroying a thread that is still joinable ends the process, so Stop must run before this
    // static object is destroyed.
    std::thread m_thread;
    bool m_bServing = false;
};

class StopServer : public ::testing::Environment {
public:
    // Runs after the last test but before static objects are destroyed, while the server and its
    // globals are still usable.
    void TearDown() override { MetaServer::Get().Stop(); }
};
// Registration happens before main and does not start the server; GoogleTest takes ownership of
// the object.
const auto* const g_stop = ::testing::AddGlobalTestEnvironment(new StopServer);

// An API call as a page of the trusted site makes it.
std::string ApiRequest(const std::string& command)
{
    const CGatewaySettings& settings = GetDevelopmentGatewaySettings();
    const std::string token =
        EncodeClientTokenValue(tokentest::Encrypt(MetaServer::Get().SiteKey(), settings.ClientTokenPlaintext));
    // The command goes in unescaped, so it must not contain characters with a meaning in form
    // data, such as & or %. For "ping" the body is 27 bytes long, and Content-Length follows from
    // that.
    const std::string body = "namespace=zavo&command=" + command;
    return "POST /api HTTP/1.1\r\n"
           "Host: " + settings.EndpointHostName + ":60342\r\n"
           "Referer: " + settings.AllowedOrigin + "/page.html\r\n"
           "Cookie: clientAuthToken=" + token + "\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Answer {
    std::string statusLine;
    std::string headers;  // every header line, each with its line end
    std::string body;
};

Answer Split(const std::string& raw)
{
    Answer a;
    std::size_t lineEnd = raw.find("\r\n");
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (lineEnd == std::string::npos || headEnd == std::string::npos) {
        // The status line stays empty, so the caller's checks fail and the failure message shows
        // what did arrive.
        a.body = "<no answer: " + raw + ">";
        return a;
    }
    a.statusLine = raw.substr(0, lineEnd);
    // The +2 keeps the last header's line end, which HasHeader relies on. For "HTTP/1.0 200 OK"
    // followed by "Content-Length: 24", lineEnd is 15 and headEnd 35, so 20 characters are taken
    // from 17 and the body begins at 39. Without headers both are 15 and the length is 0.
    a.headers = raw.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
    a.body = raw.substr(headEnd + 4);
    return a;
}

Answer Call(const std::string& command)
{
    std::string raw;
    if (!testtls::Exchange(kPort, ApiRequest(command), raw, kBoundMs)) {
        return Answer{"", "", "<exchange failed: " + raw + ">"};
    }
    return Split(raw);
}

bool HasHeader(const Answer& a, const std::string& line)
{
    // Including the line end stops "Content-Length: 24" from matching "Content-Length: 240".
    return a.headers.find(line + "\r\n") != std::string::npos;
}

#if defined(__x86_64__)
const char kBitness[] = "64-bit";
#else
const char kBitness[] = "32-bit";
#endif

// What a Linux machine answers: no Windows version data, the native bitness, and the .NET
// values of the registry file.
const std::string kLinuxOSInformation =
    std::string("{ \"osVersion\":\"Windows\", \"osEdition\":\"unknown Edition\", \"osPlatformType\":\"Win32s\", "
                "\"osMajorVersion\":\"0\", \"osMinorVersion\":\"0\", \"osBuildNumber\":\"0\", "
                "\"osServicePack\":\"\", \"osBitPlatform\":\"") +
    kBitness + "\", \"netVersion\":\"4.0 full\", \"netServicePack\":\"1\" }";

class MetaModuleE2E : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(MetaServer::Get().Serving()) << "the endpoint did not start"; }
};

TEST_F(MetaModuleE2E, PingAnswersTheSuccessObject)
{
    Answer a = Call("ping");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    // 24 is the byte length of the body expected below, spaces included.
    EXPECT_TRUE(HasHeader(a, "Content-Length: 24")) << a.headers;
    EXPECT_EQ(a.body, "{ \"response\":\"success\" }");
}

TEST_F(MetaModuleE2E, ZavoInformationListsTheModulesInRegistrationOrder)
{
    // The second entry's name and version come from CScanStandIn, so changing either there changes
    // this text and its length.
    const std::string expected = "{\"zavoVersion\":\"1.0\", \"installedModules\":[{\"moduleName\":\"ZavoModuleMeta\", "
                                 "\"version\":\"1.0\"},{\"moduleName\":\"ZavoModuleScan\", \"version\":\"1.0\"}]}";
    Answer a = Call("getZavoInformation");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(HasHeader(a, "Content-Length: " + std::to_string(expected.size()))) << a.headers;
    EXPECT_EQ(a.body, expected);
}

TEST_F(MetaModuleE2E, ClientOSInformationHasTheTenMembersInOrder)
{
    Answer a = Call("getClientOSInformation");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(HasHeader(a, "Content-Length: " + std::to_string(kLinuxOSInformation.size()))) << a.headers;
    // Compared as one string, so a change in member order or spacing fails as well as a wrong
    // value.
    EXPECT_EQ(a.body, kLinuxOSInformation);
}

TEST_F(MetaModuleE2E, CommandInOtherLetterCaseIsNotFound)
{
    for (const char* command : {"PING", "Ping", "getzavoinformation", "GetClientOSInformation"}) {
        Answer a = Call(command);
        // An unknown command is still a 200 reply; only the body tells the caller that it was not
        // found.
        EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK") << command;
        EXPECT_EQ(a.body, "ZAVO_MODULE_COMMAND_NOT_FOUND") << command;
    }
}

// Both connections are open and their requests sent before either answer is read, so two
// workers run the command at the same time.
TEST_F(MetaModuleE2E, TwoSimultaneousClientOSInformationRequestsAreBothComplete)
{
    const std::string request = ApiRequest("getClientOSInformation");
    testtls::CTlsClient first;
    testtls::CTlsClient second;
    ASSERT_TRUE(first.Connect(kPort, kBoundMs));
    ASSERT_TRUE(second.Connect(kPort, kBoundMs));
    ASSERT_TRUE(first.Send(request, kBoundMs));
    ASSERT_TRUE(second.Send(request, kBoundMs));
    std::string rawFirst;
    std::string rawSecond;
    // Read in the reverse of the sending order. Comparing both complete bodies would reveal text
    // from one request mixed into the other.
    EXPECT_TRUE(second.ReadUntilClose(rawSecond, kBoundMs));
    EXPECT_TRUE(first.ReadUntilClose(rawFirst, kBoundMs));
    EXPECT_EQ(Split(rawFirst).body, kLinuxOSInformation);
    EXPECT_EQ(Split(rawSecond).body, kLinuxOSInformation);
}
}  // namespace
