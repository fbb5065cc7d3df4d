/*
 * Builds a throwaway deployment in a temporary folder and lets headless Chromium judge it from
 * outside. Certificates, key pair, token and settings are made first, because the servers read
 * them when they start; then the page server, zavo and the browser are started in that order. The
 * result is read from two logs: the browser's console output shows what the page could read, and
 * zavo's own log shows what it answered. The test is skipped without Chromium but fails without
 * openssl.
 */
#include "gateway/ZavoHttpClient.h"

#include "TestCertificate.h"
#include "TlsExchange.h"
#include "tests/support/TokenTestSupport.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewayDefaults.h"
#include "net/NetSocket.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// A real browser runs the example page of the trusted site against the real zavo program: the
// page sets the token cookie for the site's domain and reads the ping answer of a credentialed
// cross-origin fetch. Everything runs on loopback; host names reach 127.0.0.1 through
// Chromium's resolver rules.
namespace {

namespace fs = std::filesystem;

// Walks PATH in order and returns the first regular file of that name, or an empty string. The
// error_code overload keeps an unreadable folder from throwing, and empty PATH entries are passed
// over.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        if (!dir.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return std::string();
}

// Reads the "Uid:" line of the process status, whose first two numbers are the real and the
// effective user id. Only the effective one counts: "1000 0" is root. If the file or the line is
// missing, the answer is false.
bool RunningAsRoot()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            int real = -1, effective = -1;
            fields >> real >> effective;
            return effective == 0;
        }
    }
    return false;
}

// A port nobody listens on now, for the page server.
unsigned short FreeLoopbackPort()
{
    // Binding to port 0 lets the system choose a free port. The number has to be read before
    // Close, and the socket has to be closed before the page server can bind the same port.
    // Exceptions arrive as pointers and are released with Delete; 0 tells the caller that no port
    // was found.
    try {
        CNetSocket probe;
        probe.m_strBindAddress = "127.0.0.1";
        probe.CreateBoundSocket(0);
        unsigned short port = probe.GetLocalPort();
        probe.Close();
        return port;
    } catch (CNetSocketException* e) {
        e->Delete();
        return 0;
    }
}

TEST(BrowserE2E, PageOfTheTrustedSiteReadsThePingAnswer)
{
    const std::string chromium = FindProgram("chromium");
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    }
    const std::string openssl = FindProgram("openssl");
    ASSERT_FALSE(openssl.empty()) << "the page server is openssl s_server";

    TempDir dir;
    const fs::path root = dir.Path();
    for (const char* sub : {"bin", "site", "config", "run", "chrome"}) fs::create_directories(root / sub);

    // The program with its files beside it, as a deployment has them.
    const fs::path bin = root / "bin";
    fs::copy_file(fs::path(BinDir()) / "zavo", bin / "zavo");
    if (fs::exists(fs::path(BinDir()) / "libzavo-twain-dsm.so")) {
        fs::copy_file(fs::path(BinDir()) / "libzavo-twain-dsm.so", bin / "libzavo-twain-dsm.so");
    }
    // Each call writes a self-signed certificate and returns its key's SPKI value, which Chromium
    // is later told to accept. An empty value means failure.
    const std::string endpointSpki = testcert::WriteSelfSigned((bin / "zavo.pem").string(), {kDevEndpointHostName});
    const std::string siteSpki = testcert::WriteSelfSigned((root / "site.pem").string(), {"app.ledgro.test"});
    ASSERT_FALSE(endpointSpki.empty());
    ASSERT_FALSE(siteSpki.empty());
    // The key pair exists only for this run: zavo gets the public half beside its program file,
    // and the token is encrypted with the pair held here.
    tokentest::Pkey siteKey = tokentest::MakeRsaKey();
    ASSERT_TRUE(tokentest::WritePublicKey(siteKey.get(), (bin / "zavo_auth.pem").string()));
    const std::string token = EncodeClientTokenValue(tokentest::Encrypt(siteKey.get(), kDevClientTokenPlaintext));

    // The page's origin, port included, is the one origin zavo lets read its answers.
    const unsigned short pagePort = FreeLoopbackPort();
    ASSERT_NE(pagePort, 0);
    const std::string origin = "https://app.ledgro.test:" + std::to_string(pagePort);
    const fs::path profile = root / "zavo.ini";
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before zavo starts.
    std::ofstream(profile) << "[Gateway]\nAllowedOrigin=" << origin << "\n";
    const std::string source = std::getenv("ZAVO_SOURCE_DIR") ? std::getenv("ZAVO_SOURCE_DIR") : ZAVO_TEST_SOURCE_DIR;
    fs::copy_file(fs::path(source) / "examples" / "zavo-ping.html", root / "site" / "zavo-ping.html");

    // s_server -WWW serves files of its working folder; it is started through a shell only to
    // change into that folder, with fixed arguments.
    ChildProcess pageServer;
    // The word "sh" fills $0, so the four values after it become $1 to $4 and need no quoting of
    // their own. With exec, openssl takes the shell's place, so the SIGTERM at the end reaches the
    // server itself.
    ASSERT_TRUE(pageServer.Start(
        "/bin/sh",
        {"-c", "cd \"$1\" && exec \"$2\" s_server -quiet -WWW -accept \"127.0.0.1:$3\" -cert \"$4\"", "sh",
         (root / "site").string(), openssl, std::to_string(pagePort), (root / "site.pem").string()},
        {}, (root / "s_server.log").string()));

    ChildProcess zavo;
    // The two XDG folders keep this zavo's settings, log and runtime files inside the temporary
    // folder, away from those of the user running the test.
    ASSERT_TRUE(
        zavo.Start((bin / "zavo").string(), {"--headless", profile.string()},
                   {{"XDG_CONFIG_HOME", (root / "config").string()}, {"XDG_RUNTIME_DIR", (root / "run").string()}},
                   (root / "zavo.err").string()));
    // Serving means this zavo reported its settings (it bound the port) and answers.
    const std::string zavoLog = (root / "config" / "Zavo-Log.txt").string();
    bool bEnded = false;
    // A zavo that has ended also stops the wait, with bEnded set, so a failed start is reported at
    // once with its logs instead of after 30 seconds. The request is sent only once the log line
    // is there.
    ASSERT_TRUE(WaitUntil(30000, [&] {
        if (!zavo.IsRunning()) return bEnded = true;
        return ReadWholeFile(zavoLog).find("Listening for incoming connections") != std::string::npos &&
               !tlstest::Exchange("GET /robots.txt HTTP/1.0\r\n\r\n", 60342, 2).answer.empty();
    }));
    ASSERT_FALSE(bEnded) << "zavo ended early:\n"
                         << ReadWholeFile(zavoLog) << ReadWholeFile((root / "zavo.err").string());

    // The SPKI list excuses certificate errors for these two keys only, and Chromium honours it
    // only together with --user-data-dir. Logging to stderr brings the page's console messages
    // into the log file read below. The token travels in the URL fragment, which a browser does
    // not send to the page server.
    std::vector<std::string> args{
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + (root / "chrome").string(),
        "--ignore-certificate-errors-spki-list=" + endpointSpki + "," + siteSpki,
        "--host-resolver-rules=MAP app.ledgro.test 127.0.0.1, MAP local.ledgro.test 127.0.0.1",
        "--enable-logging=stderr",
        "--v=0",
        "--virtual-time-budget=15000",
        "--screenshot=" + (root / "page.png").string(),
        "--window-size=800,600",
        origin + "/zavo-ping.html#token=" + token};
    // Chromium refuses to start as root while its sandbox is on, as happens in many containers.
    if (RunningAsRoot()) args.insert(args.begin(), "--no-sandbox");
    ChildProcess browser;
    const std::string browserLog = (root / "chromium.log").string();
    ASSERT_TRUE(browser.Start(chromium, args, {{"HOME", (root / "chrome").string()}}, browserLog));
    ASSERT_TRUE(browser.WaitForExit(90000)) << "chromium did not finish";

    const std::string log = ReadWholeFile(browserLog);
    EXPECT_NE(log.find("ZAVO-PING ANSWER { \"response\":\"success\" }"), std::string::npos)
        << "the page did not read the ping answer; its console said:\n"
        << [&] {
               // Runs only when the check fails, and picks the console lines out of Chromium's
               // much longer log.
               std::string lines;
               std::istringstream in(log);
               for (std::string l; std::getline(in, l);)
                   if (l.find("CONSOLE") != std::string::npos) lines += l + "\n";
               return lines;
           }();
    const std::string actionLog = ReadWholeFile((root / "config" / "Zavo-Log.txt").string());
    // 24 is the length of the answer body { "response":"success" }, so the entry stands for a full
    // answer and not just for a status.
    EXPECT_NE(actionLog.find("\"POST /api HTTP/1.1\" 200 24"), std::string::npos) << actionLog;

    zavo.Signal(SIGTERM);
    EXPECT_TRUE(zavo.WaitForExit(20000));
    pageServer.Signal(SIGTERM);
    pageServer.WaitForExit(5000);
}

}  // namespace
