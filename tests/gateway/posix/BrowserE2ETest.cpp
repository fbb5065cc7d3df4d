#include "gateway/ZavoHttpClient.h"

#include "tests/gateway/TlsExchange.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/ClientTokenForm.h"
#include "gateway/GatewayDefaults.h"
#include "platform/process/posix/ChildProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevToolsBrowser.h"
#include "tests/support/TokenTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Real browsers open the development site's demo page against the real zavo program, as a user's
// browser does: no certificate errors ignored, no resolver rules. The user (a temporary HOME) has
// the certificates zavo-cert makes, trusted in the user's NSS databases (Firefox's in the profile
// Firefox made itself); names under localhost reach 127.0.0.1 by themselves (Chromium) or
// through the profile (Firefox).
namespace {

namespace fs = std::filesystem;

constexpr const char* kSiteHost = "app.ledgro.localhost";
constexpr int kSitePort = 60343;
const std::string kOrigin = std::string("https://") + kSiteHost + ":" + std::to_string(kSitePort);
// Another site under the trusted domain, not the allowed origin.
constexpr const char* kSiblingHost = "evil.ledgro.localhost";
constexpr int kSiblingPort = 60344;
const std::string kSiblingOrigin = std::string("https://") + kSiblingHost + ":" + std::to_string(kSiblingPort);
const std::string kEndpointOrigin = std::string("https://") + kDevEndpointHostName + ":60342";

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

std::string SourceDir()
{
    const char* source = std::getenv("ZAVO_SOURCE_DIR");
    return source != nullptr ? source : ZAVO_TEST_SOURCE_DIR;
}

std::string ArtifactDir()
{
    std::error_code ec;
    fs::create_directories(ZAVO_ARTIFACT_DIR, ec);
    return ZAVO_ARTIFACT_DIR;
}

// The user's side: a home with zavo-cert's two certificates (the endpoint's and the demo site's,
// each from an authority limited to its one name) trusted in ~/.pki/nssdb; the program with the
// site's token key and a virtual scanner; the demo site's server.
class BrowserE2E : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root = dir.Path();
    fs::path home = root / "home";
    fs::path bin = root / "bin";
    std::string token;
    ChildProcess site;
    ChildProcess sibling;
    ChildProcess zavo;

    std::string DataHome() const { return (home / ".local" / "share").string(); }
    std::string ZavoLog() const { return ReadWholeFile((root / "config" / "Zavo-Log.txt").string()); }
    std::string Report() const { return (root / "report.json").string(); }
    std::map<std::string, std::string> UserEnv() const
    {
        return {{"HOME", home.string()},
                {"XDG_DATA_HOME", DataHome()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_RUNTIME_DIR", (root / "run").string()}};
    }

    // zavo-cert as the user runs it.
    void ZavoCert(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"HOME=" + home.string(), "XDG_DATA_HOME=" + DataHome(),
                                     "XDG_CONFIG_HOME=" + (root / "config").string(), BinDir() + "/zavo-cert"};
        all.insert(all.end(), args.begin(), args.end());
        CProgramRun run = RunProgram("env", all, 60000);
        ASSERT_TRUE(run.Succeeded()) << run.strOutput << run.strErrors;
    }

    void SetUp() override
    {
        if (FindProgram("certutil").empty() || FindProgram("python3").empty()) {
            GTEST_SKIP() << "certutil and python3 are needed (scripts/setup.sh installs them)";
        }
        for (const fs::path& sub : {bin, root / "config", root / "run"}) fs::create_directories(sub);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        ZavoCert({"create", "--host", kDevEndpointHostName});
        ZavoCert({"trust", "--host", kDevEndpointHostName});
        ZavoCert({"create", "--host", kSiteHost, "--name", "demo"});
        ZavoCert({"trust", "--host", kSiteHost, "--name", "demo"});

        for (const char* file : {"zavo", "libzavo-twain-dsm.so"}) {
            fs::copy_file(fs::path(BinDir()) / file, bin / file);
        }
        std::ofstream(bin / "zavo-twain.ini") << "[Sources]\nSane=off\n[Virtual:Zavo Virtual Scanner]\n"
                                                 "Width=2550\nHeight=3300\nBitsPerPixel=24\nPages=1\nFail=none\n";
        // Set up as run-dev.sh sets it: expiring tokens, which the demo site issues for each page.
        std::ofstream(bin / "zavo.ini") << "[Gateway]\nTokenFormat=expiring\n";
        tokentest::Pkey siteKey = tokentest::MakeRsaKey();
        ASSERT_TRUE(tokentest::WritePublicKey(siteKey.get(), (bin / "zavo_auth.pem").string()));
        ASSERT_TRUE(tokentest::WritePrivateKey(siteKey.get(), (root / "site-key.pem").string()));
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t llExpiry = std::chrono::duration_cast<std::chrono::seconds>(now).count() + 12 * 3600;
        token = EncodeClientTokenValue(
            tokentest::Encrypt(siteKey.get(), MakeExpiringTokenPlaintext(kDevClientTokenPlaintext, llExpiry)));
    }

    void TearDown() override
    {
        if (zavo.IsRunning()) {
            zavo.Signal(SIGTERM);
            EXPECT_TRUE(zavo.WaitForExit(20000));
        }
        for (ChildProcess* server : {&site, &sibling}) {
            if (server->IsRunning()) {
                server->Signal(SIGTERM);
                server->WaitForExit(5000);
            }
        }
    }

    // The demo site's server with page; with bCookie it sets a fresh token cookie from its side
    // for each page load.
    void StartSite(const std::string& page, bool bCookie = true)
    {
        StartSiteServer(site, kSitePort, "demo", SourceDir() + "/examples/" + page, bCookie, Report());
    }

    // The demo site's server program on port with the certificate zavo-cert made under name, its
    // page's reports going to report.
    void StartSiteServer(ChildProcess& server, int port, const std::string& name, const std::string& page, bool bCookie,
                         const std::string& report)
    {
        std::vector<std::string> args{SourceDir() + "/examples/zavo-demo-site.py",
                                      "--port",
                                      std::to_string(port),
                                      "--cert",
                                      DataHome() + "/zavo/" + name + ".pem",
                                      "--page",
                                      page,
                                      "--report",
                                      report};
        if (bCookie) {
            args.insert(args.end(), {"--token-key", (root / "site-key.pem").string(), "--token-lifetime", "12h",
                                     "--zavo-token", BinDir() + "/zavo-token"});
        }
        const std::string log = (root / (name + "-site.log")).string();
        ASSERT_TRUE(server.Start(FindProgram("python3"), args, {}, log));
        ASSERT_TRUE(WaitUntil(
            20000, [&] { return ReadWholeFile(log).find("serving on") != std::string::npos || !server.IsRunning(); }));
        ASSERT_TRUE(server.IsRunning()) << ReadWholeFile(log);
    }

    // Zavo with the development settings, serving once it reported them and answers.
    void StartZavo()
    {
        ASSERT_TRUE(zavo.Start((bin / "zavo").string(), {"--headless"}, UserEnv(), (root / "zavo.err").string()));
        bool bEnded = false;
        ASSERT_TRUE(WaitUntil(30000, [&] {
            if (!zavo.IsRunning()) return bEnded = true;
            return ZavoLog().find("Listening for incoming connections") != std::string::npos &&
                   !tlstest::Exchange("GET /robots.txt HTTP/1.0\r\n\r\n", 60342, 2).answer.empty();
        }));
        ASSERT_FALSE(bEnded) << "zavo ended early:\n" << ZavoLog() << ReadWholeFile((root / "zavo.err").string());
        ASSERT_NE(ZavoLog().find("Server certificate is " + DataHome() + "/zavo/zavo.pem\n"), std::string::npos)
            << ZavoLog();
    }

    // Headless Chromium with the user's HOME, as a user starts it apart from the flags that keep
    // a test run quiet and its own.
    void StartChromium(DevToolsBrowser& browser, const std::vector<std::string>& extra = {})
    {
        const std::string chromium = FindProgram("chromium");
        if (chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
        }
        std::vector<std::string> args{"--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + (root / "chrome").string(),
                                      "--window-size=1000,1400"};
        if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("about:blank");
        ASSERT_TRUE(browser.Start(chromium, args, {{"HOME", home.string()}}, (root / "chromium.log").string()))
            << ReadWholeFile((root / "chromium.log").string());
    }

    // Opens an address in the browser's page; false when the browser did not take it.
    static bool Navigate(DevToolsBrowser& browser, const std::string& address)
    {
        return !browser.Call("Page.navigate", "{\"url\":" + JsonQuote(address) + "}").empty();
    }

    // The demo page of the site, opened, and what it found (DemoState).
    static std::string OpenDemoPage(DevToolsBrowser& browser)
    {
        return Navigate(browser, kOrigin + "/") ? DemoState(browser) : std::string();
    }

    // What the demo page found, once it is done (JSON text), or "" when it did not finish.
    static std::string DemoState(DevToolsBrowser& browser, const std::string& part = "zavoDemo")
    {
        if (!browser.WaitFor("window.zavoDemo && zavoDemo.done", 30000)) return std::string();
        return browser.Evaluate("JSON.stringify(window." + part + ")");
    }
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(BrowserE2E, ChromiumShowsTheDemoPageConnectedItsScannerAndTheScannedPage)
{
    StartSite("zavo-demo.html");
    StartZavo();
    DevToolsBrowser browser;
    StartChromium(browser);
    if (IsSkipped()) return;
    const std::string state = OpenDemoPage(browser);
    EXPECT_TRUE(Has(state, "\"connected\":true")) << state << "\n" << ZavoLog();
    EXPECT_TRUE(Has(state, "\"version\":\"1.0\",\"modules\":[\"ZavoModuleMeta 1.0\",\"ZavoModuleScan 1.0\"]")) << state;
    EXPECT_TRUE(Has(state, "\"scanners\":[\"Zavo Virtual Scanner\"]")) << state;
    EXPECT_EQ(browser.Evaluate("document.getElementById('status').textContent"),
              "Connected to Zavo 1.0 on this computer.");

    // The Scan button, as a user presses it; the answer (Base64 JPEG in lines) becomes the image.
    browser.Evaluate("document.getElementById('scan').click(), 'clicked'");
    ASSERT_TRUE(browser.WaitFor("zavoDemo.scan.done", 60000));
    const std::string scan = browser.Evaluate("JSON.stringify(zavoDemo.scan)");
    EXPECT_EQ(scan, "{\"done\":true,\"width\":695,\"height\":900,\"failure\":\"\"}");
    EXPECT_EQ(browser.Evaluate("String(!document.getElementById('scan-image').hidden)"), "true");
    EXPECT_TRUE(browser.Screenshot(ArtifactDir() + "/demo-page-chromium.png"));
    EXPECT_TRUE(Has(ZavoLog(), "\"POST /api HTTP/1.1\" 200 24")) << ZavoLog();
}

// The example page for site developers: it sets the cookie itself (from its address) and reads
// the ping answer.
TEST_F(BrowserE2E, ThePingPageReadsThePingAnswer)
{
    StartSite("zavo-ping.html", false);
    StartZavo();
    DevToolsBrowser browser;
    StartChromium(browser);
    if (IsSkipped()) return;
    ASSERT_TRUE(Navigate(browser, kOrigin + "/#token=" + token));
    ASSERT_TRUE(browser.WaitFor("document.getElementById('status').textContent !== 'Calling Zavo…'", 30000));
    EXPECT_EQ(browser.Evaluate("document.getElementById('status').textContent + ' ' + "
                               "document.getElementById('result').textContent"),
              "ANSWER { \"response\":\"success\" }");
    EXPECT_TRUE(Has(ZavoLog(), "\"POST /api HTTP/1.1\" 200 24")) << ZavoLog();
}

// A page of a public site may reach this computer only with the user's permission ("local
// network access"): without it the call fails at once and the page says what to allow; granted
// (as the user's Allow does), the same page connects.
TEST_F(BrowserE2E, APublicPageReachesZavoOnlyWithTheLocalNetworkPermission)
{
    StartSite("zavo-demo.html");
    StartZavo();
    DevToolsBrowser browser;
    StartChromium(browser, {"--ip-address-space-overrides=127.0.0.1:" + std::to_string(kSitePort) + "=public"});
    if (IsSkipped()) return;
    const std::string blocked = OpenDemoPage(browser);
    EXPECT_TRUE(Has(blocked, "\"connected\":false")) << blocked;
    EXPECT_TRUE(Has(blocked, "\"permission\":\"denied\",\"permissionName\":\"loopback-network\"")) << blocked;
    EXPECT_TRUE(Has(blocked, "\"failure\":\"TypeError: Failed to fetch\"")) << blocked;
    EXPECT_TRUE(Has(browser.Evaluate("document.getElementById('advice').textContent"),
                    "does not let this site reach programs on your computer (\"local network access\")"));
    EXPECT_FALSE(Has(ZavoLog(), "POST /api")) << "the blocked call reached zavo:\n" << ZavoLog();
    EXPECT_TRUE(browser.Screenshot(ArtifactDir() + "/demo-page-chromium-public-blocked.png"));

    const std::string grant =
        browser.Call("Browser.grantPermissions",
                     "{\"origin\":" + JsonQuote(kOrigin) + ",\"permissions\":[\"loopbackNetwork\"]}", false);
    ASSERT_TRUE(Has(grant, "\"result\":{}")) << grant;
    browser.Evaluate("zavoDemo.done = false, document.getElementById('retry').click(), 'clicked'");
    const std::string granted = DemoState(browser);
    EXPECT_TRUE(Has(granted, "\"connected\":true")) << granted;
    EXPECT_TRUE(Has(granted, "\"permission\":\"granted\"")) << granted;
    EXPECT_TRUE(browser.Screenshot(ArtifactDir() + "/demo-page-chromium-public-granted.png"));
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A page on another sub-domain of the trusted domain posts a form to the endpoint, with the
// user's cookie (set by the real site) and a device named as a script: the endpoint refuses the
// navigation, and its page runs nothing. A script that did run in the endpoint's origin (here:
// the page's policy lifted through DevTools) is refused too when it calls the API.
TEST_F(BrowserE2E, AFormPostOfASiblingSiteRunsNoScriptInTheEndpointsOrigin)
{
    ZavoCert({"create", "--host", kSiblingHost, "--name", "sibling"});
    ZavoCert({"trust", "--host", kSiblingHost, "--name", "sibling"});
    StartSite("zavo-demo.html");
    const std::string stolen = (root / "stolen.json").string();
    StartSiteServer(sibling, kSiblingPort, "sibling", SourceDir() + "/tests/gateway/sibling-site-form.html", false,
                    stolen);
    StartZavo();
    DevToolsBrowser browser;
    StartChromium(browser);
    if (IsSkipped()) return;

    // The user at the real site: the cookie is set and the site's own calls answer.
    const std::string state = OpenDemoPage(browser);
    ASSERT_TRUE(Has(state, "\"connected\":true")) << state << "\n" << ZavoLog();
    // Once done, the page still asks for the scanner's capabilities: that answer is the site's own too.
    const std::string capabilitiesShown =
        "document.getElementById('settings-status').textContent.indexOf('Largest page') === 0";
    ASSERT_TRUE(browser.WaitFor(capabilitiesShown, 30000)) << ZavoLog();
    const std::size_t nAnswered = Count(ZavoLog(), "\"POST /api HTTP/1.1\" 200 ");

    // Then at the sibling site, whose page posts its form at once.
    ASSERT_TRUE(Navigate(browser, kSiblingOrigin + "/"));
    // Asked again after each navigation: a wait in the page ends with the page it ran in.
    const auto arrived = [&](const std::string& address) {
        return WaitUntil(30000, [&] {
            return browser.Evaluate("String(location.href === " + JsonQuote(address) +
                                        " && document.readyState === 'complete')",
                                    2000) == "true";
        });
    };
    ASSERT_TRUE(arrived(kEndpointOrigin + "/api")) << ZavoLog();
    EXPECT_EQ(browser.Evaluate("String(window.zavoInjected) + ' ' + String(window.zavoStolen)"), "undefined undefined");
    EXPECT_TRUE(Has(browser.Evaluate("document.body.textContent"),
                    "Zavo Violation Rule: Level-1 Firewall Checks, Navigation is not an API call"));
    EXPECT_TRUE(Has(ZavoLog(), "[vindle] Level-1 Firewall Checks, Navigation is not an API call\n")) << ZavoLog();
    EXPECT_TRUE(browser.Screenshot(ArtifactDir() + "/sibling-form-post-chromium.png"));

    // A script in the endpoint's origin, were one to run there: its fetch is refused.
    ASSERT_TRUE(Has(browser.Call("Page.setBypassCSP", "{\"enabled\":true}"), "\"result\":{}"));
    ASSERT_TRUE(Navigate(browser, kEndpointOrigin + "/robots.txt"));
    ASSERT_TRUE(arrived(kEndpointOrigin + "/robots.txt"));
    const std::string answer = browser.Evaluate(
        "fetch('/api', { method: 'POST', credentials: 'include', body: new URLSearchParams({ namespace: 'zavo', "
        "command: 'getClientOSInformation' }) }).then(function (r) { return r.text().then(function (t) { return "
        "r.status + ' ' + t; }); }, function (e) { return String(e); })",
        20000);
    EXPECT_EQ(answer.substr(0, 4), "401 ") << answer;
    EXPECT_TRUE(Has(answer, "Zavo Violation Rule: Level-1 Firewall Checks, Request from the endpoint's own origin"))
        << answer;
    EXPECT_TRUE(Has(ZavoLog(), "[vindle] Level-1 Firewall Checks, Request from the endpoint's own origin\n"))
        << answer << "\n"
        << ZavoLog();
    EXPECT_EQ(Count(ZavoLog(), "\"POST /api HTTP/1.1\" 200 "), nAnswered) << ZavoLog();
    EXPECT_FALSE(fs::exists(stolen));
}

// The profile Firefox makes for itself at its first start in this home: one headless start that
// takes a screenshot of an empty page and ends by itself, so the profile is complete. The folder
// its profiles.ini makes the default for this installation; empty when it made none.
fs::path MakeFirefoxsOwnProfile(const std::string& firefox, const std::map<std::string, std::string>& env,
                                const fs::path& folder)
{
    ChildProcess first;
    if (!first.Start(firefox,
                     {"--headless", "--no-remote", "--screenshot", (folder / "first.png").string(), "about:blank"}, env,
                     (folder / "firefox-first.log").string())) {
        return fs::path();
    }
    if (!first.WaitForExit(90000)) {
        first.Signal(SIGKILL);
        first.WaitForExit(5000);
        return fs::path();
    }
    for (const std::string& place :
         {env.at("XDG_CONFIG_HOME") + "/mozilla/firefox", env.at("HOME") + "/.mozilla/firefox"}) {
        std::istringstream ini(ReadWholeFile(place + "/profiles.ini"));
        bool bInstall = false;
        for (std::string line; std::getline(ini, line);) {
            if (line.rfind("[", 0) == 0) bInstall = line.rfind("[Install", 0) == 0;
            if (bInstall && line.rfind("Default=", 0) == 0) return fs::path(place) / line.substr(8);
        }
    }
    return fs::path();
}

// Firefox ESR as on a new account: its first start makes its own profile, after the user's
// authorities were trusted; Zavo's next start finds that profile and trusts them there, and
// Firefox, started again as the user starts it (no profile named), shows the page connected.
// The names reach 127.0.0.1 through network.dns.forceResolve; the page, asked to with #report,
// scans once and posts what it found back to its site.
TEST_F(BrowserE2E, FirefoxEsrShowsTheDemoPageConnectedItsScannerAndTheScannedPage)
{
    const std::string firefox = FindProgram("firefox-esr");
    if (firefox.empty()) {
        GTEST_SKIP() << "firefox-esr is not installed (scripts/setup.sh installs it)";
    }
    const fs::path profile = MakeFirefoxsOwnProfile(firefox, UserEnv(), root);
    ASSERT_TRUE(!profile.empty() && fs::exists(profile / "cert9.db"))
        << profile << ReadWholeFile((root / "firefox-first.log").string());
    std::ofstream(profile / "user.js") << "user_pref(\"network.dns.forceResolve\", \"127.0.0.1\");\n"
                                          "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                          "user_pref(\"app.update.disabledForTesting\", true);\n"
                                          "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                          "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                                          "user_pref(\"network.connectivity-service.enabled\", false);\n";
    // The demo site's authority, as run-dev.sh trusts it; the endpoint's is Zavo's start's to add.
    ZavoCert({"trust", "--host", kSiteHost, "--name", "demo"});
    StartSite("zavo-demo.html");
    StartZavo();
    // The start adds it once the endpoint serves, so the entry may follow the first answer.
    const std::string trusted = "Browser trust: added to " + profile.string() + " (Firefox)\n";
    WaitUntil(10000, [&] { return Has(ZavoLog(), trusted); });
    EXPECT_TRUE(Has(ZavoLog(), trusted)) << ZavoLog();
    ChildProcess browser;
    ASSERT_TRUE(browser.Start(firefox, {"--headless", "--no-remote", kOrigin + "/#report"}, UserEnv(),
                              (root / "firefox.log").string()));
    const bool bReported = WaitUntil(90000, [&] { return fs::exists(Report()) || !browser.IsRunning(); });
    browser.Signal(SIGTERM);
    if (!browser.WaitForExit(20000)) {
        browser.Signal(SIGKILL);
        browser.WaitForExit(5000);
    }
    ASSERT_TRUE(bReported && fs::exists(Report())) << ReadWholeFile((root / "firefox.log").string());
    const std::string report = ReadWholeFile(Report());
    EXPECT_TRUE(Has(report, "\"connected\":true")) << report << "\n" << ZavoLog();
    EXPECT_TRUE(Has(report, "\"scanners\":[\"Zavo Virtual Scanner\"]")) << report;
    EXPECT_TRUE(Has(report, "\"scan\":{\"done\":true,\"width\":695,\"height\":900,\"failure\":\"\"}")) << report;
}

}  // namespace
