/*
 * Runs the web server inside the test process and compares its log entries, word for word and in
 * order, with the ones expected. The settings cases put a profile on the command line, start the
 * server on a second thread, wait for the serving callback, read the log, then stop the server and
 * join the thread. The last test occupies the port first, so the start fails and returns on the
 * test's own thread. The command line, settings adjuster and serving callback outlast a single
 * start, so they must be set before RunWebServer and put back afterwards.
 */
#include "app/WebServer.h"

#include "net/HttpSocket.h"
#include "platform/process/Process.h"
#include "platform/Thread.h"
#include "platform/Waitable.h"
#include "tests/http/HttpE2ESupport.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>

namespace {

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new e2e::Environment());

struct ProfileCase {
    const char* name;
    // Contents of the INI file named on the command line; none when null.
    const char* pszIni;
    // The one report line that depends on the profile.
    const char* pszCacheLine;
};

class SettingsReportE2E : public ::testing::TestWithParam<ProfileCase> {
protected:
    // GoogleTest calls this even when an ASSERT has left the test body early. The serving callback
    // refers to an event local to that body, so it must not stay set for a later start.
    void TearDown() override
    {
        SetWebServerSettingsAdjuster(nullptr);
        SetWebServerServingCallback(nullptr);
        char arg0[] = "tests_http_e2e";
        char* argv[] = {arg0};
        SetCommandLine(1, argv);
    }
};

std::vector<std::string> ExpectedReport(const std::string& strCacheLine)
{
    char rnd[1024];
    // RAND_file_name returns null when it can't build a path, and the report is then expected to
    // have no randomness line at all.
    std::string strRandomFile = RAND_file_name(rnd, sizeof(rnd)) != nullptr ? rnd : "";
    std::vector<std::string> lines = {
        "Web server is starting...",
        "Listening for incoming connections on port 60342",
        "Will default to IPv4 if explicit local address is not specified",
        "Client idle timeout: 30000 ms",
        "Client write timeout: 10000 ms",
        "Configured Server Name: Zavo",
        "Thread pool size: 10",
        "Using Directed Thread pool queue",
        "Reponses will be marked with an immediate \"Expires\" header",
        "HTTP DELETE verb will not be allowed",
        "CGI Response Buffer size: 4096",
        "ISAPI support is provided in this configuration",
        strCacheLine,
        "Anonymous Connections allowed",
        "Basic Authentication allowed",
        "NTLM Authentication allowed",
        "Passthrough Authentication will be allowed",
        "Server will use SSL v3 protocol (downgrading to V2 if necessary)",
        "Server certificate is " + e2e::Environment::GoodPem(),
    };
    if (!strRandomFile.empty()) {
        lines.push_back("OpenSSL Randomness file is " + strRandomFile);
    }
    lines.push_back("SSL Negotiation timeout will be 10000 milliseconds");
    lines.push_back("SSL Sessions can be reused");
    lines.push_back("SSL Session timeout will be 300 seconds");
    return lines;
}

TEST_P(SettingsReportE2E, ReportsEverySettingInOrder)
{
    const ProfileCase& c = GetParam();
    // The profile beside the test executable must not exist for the default case to mean "no file".
    ASSERT_FALSE(std::filesystem::exists(GetModuleFilePath() + ".ini"));
    // Each case has its own file, such as profile-CacheOff.ini. NoIniFile builds a path too, but
    // neither writes the file nor passes it on.
    std::string strIni = e2e::Environment::Folder() + "/profile-" + c.name + ".ini";
    std::string arg0 = "tests_http_e2e", arg1 = "--headless", arg2 = strIni;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data()};
    if (c.pszIni != nullptr) {
        // The temporary stream closes at the end of this statement, so the contents are on file
        // before the server starts.
        std::ofstream(strIni) << c.pszIni;
        SetCommandLine(3, argv);
    } else {
        SetCommandLine(2, argv);
    }

    // Only the certificate moves to the test's folder; every other value is this system's.
    SetWebServerSettingsAdjuster([](CHttpServerSetting& s) { s.m_strCertificateFile = e2e::Environment::GoodPem(); });
    CEvent serving(true, false);
    SetWebServerServingCallback([&serving] { serving.SetEvent(); });

    e2e::LogCursor log;
    std::atomic<BOOL> bResult{FALSE};
    CThread host;
    ASSERT_TRUE(host.Create(
        [&bResult] {
            bResult = RunWebServer(nullptr);
            return 0u;
        },
        false));
    ASSERT_EQ(WaitForSingleObject(serving, e2e::kBoundMs), WAIT_OBJECT_0) << log.Text();
    // Taken before the stop request, so the shutdown entries can't get into the comparison.
    std::vector<std::string> report = log.Lines();

    OnStopWebServer();
    ASSERT_TRUE(host.Join(e2e::kBoundMs));
    EXPECT_TRUE(bResult);

    EXPECT_EQ(report, ExpectedReport(c.pszCacheLine));
    std::vector<std::string> all = log.Lines();
    // Guards the index below: with fewer than two lines, the unsigned size() - 2 would wrap
    // around.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "Received request to shut down the Zavo Web Server");
    EXPECT_EQ(all.back(), "Web server has shut down...");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SettingsReportE2E,
    ::testing::Values(ProfileCase{"NoIniFile", nullptr, "ISAPI dlls will be cached in memory"},
                      ProfileCase{"CacheOff", "[ISAPI]\nCache=0\n", "ISAPI dlls will not be cached in memory"},
                      ProfileCase{"CacheOn", "[ISAPI]\nCache=1\n", "ISAPI dlls will be cached in memory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebServerE2E, PortTakenGivesTheBindMessageAndEndsTheStart)
{
    CHttpSocket blocker;
    blocker.CreateBoundSocket(e2e::kPort, kSocketStream, kFamilyIPv4);
    blocker.Listen(1);
    SetWebServerSettingsAdjuster([](CHttpServerSetting& s) { s.m_strCertificateFile = e2e::Environment::GoodPem(); });
    e2e::LogCursor log;
    EXPECT_FALSE(RunWebServer(nullptr));
    // The expected text ends with the stop request and has no "Web server has shut down..." entry,
    // unlike a run that did serve.
    OnStopWebServer();
    // There is no fixture here to reset the adjuster.
    SetWebServerSettingsAdjuster(nullptr);
    EXPECT_EQ(log.Text(), "Web server is starting...\n"
                          "***Error: Failed to bind server socket to port 60342.\n"
                          "GetLastError:98\n"
                          "You may try again after restarting your computer.\n"
                          "port 60342 is in use, probably by Zavo of another user on this computer\n"
                          "***Error: Failed to start up the web server\n"
                          "Received request to shut down the Zavo Web Server\n");
}

}  // namespace
