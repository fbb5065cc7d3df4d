#include "modules/scan/ImageEncoding.h"

#include "http/Base64.h"
#include "tests/modules/scan/ScanAnswerReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTls.h"
#include "tests/support/TokenTestSupport.h"
#include "tests/support/endpoint/InProcessEndpoint.h"
#include "tests/support/endpoint/ProgramEndpoint.h"
#include "tests/twain/SaneTestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>

// zavo.exe under Wine scanning through a data source no one here wrote: Wine's own sane.ds
// (scripts/windows/wine-sane-ds.sh) over SANE's test backend, through Wine's manager. The
// Windows suites (scripts/windows/suites.sh) put it in the prefix's twain_64 in place of ours,
// name it with ZAVO_E2E_WINE_SANE and run these cases alone; elsewhere they are skipped. Each
// case starts its own zavo.exe with a private SANE configuration (SANE_CONFIG_DIR, which the
// source's unix side reads in the program's process).
namespace {

constexpr unsigned short kPort = 60342;
constexpr int kAnswerBoundMs = 60000;
constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 30000;

bool WineSaneInstalled()
{
    const char* p = std::getenv("ZAVO_E2E_WINE_SANE");
    return ProgramEndpoint::Wanted() && p != nullptr && *p != '\0';
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

bool Serving()
{
    testtls::CTlsClient probe;
    return probe.ConnectTcp(kPort);
}

class WineSaneZavo {
public:
    // strExtraConf: test.conf lines after the tests' own (sanetest::BaseTestConf: two devices,
    // a page of 80 x 100 mm at 50 dpi in colour). The program's limit comes before the client's.
    // extraEnv: variables of the program's own on top of the test's.
    explicit WineSaneZavo(const std::string& strExtraConf = "", int nWaitSeconds = 30,
                          const std::map<std::string, std::string>& extraEnv = {})
        : m_sane(strExtraConf)
    {
        const std::filesystem::path source(ProgramEndpoint::ProgramFile());
        const std::string program = m_dir.Path() + "/" + source.filename().string();
        std::filesystem::copy_file(source, program);
        m_siteKey = tokentest::MakeRsaKey();
        m_bReady = testtls::WriteCombinedPem(m_dir.Path() + "/zavo.pem") &&
                   tokentest::WritePublicKey(m_siteKey.get(), m_dir.Path() + "/zavo_auth.pem");
        std::ofstream(m_dir.Path() + "/zavo.ini") << "[Scan]\nWaitSeconds=" << nWaitSeconds << "\n";
        m_nLogStart = ReadWholeFile(ProgramEndpoint::LogFile()).size();
        const std::string ready = "SSL Session timeout will be 300 seconds";
        std::vector<std::string> command = ProgramEndpoint::Command(program, {"--headless"});
        const std::string runner = command.front();
        command.erase(command.begin());
        // The last case's program has let go of the port (and so of its mutex) first.
        m_bReady = m_bReady && WaitUntil(kStopBoundMs, [] { return !Serving(); }) &&
                   m_zavo.Start(runner, command, extraEnv, m_dir.Path() + "/stderr.txt") &&
                   WaitUntil(kStartBoundMs, [&] { return Log().find(ready) != std::string::npos; }) &&
                   WaitUntil(kStartBoundMs, [] { return Serving(); });
    }
    ~WineSaneZavo()
    {
        if (!m_bStopped) {
            Stop();
        }
    }

    bool Ready() const { return m_bReady; }
    std::string Log() const { return ReadWholeFile(ProgramEndpoint::LogFile()).substr(m_nLogStart); }
    std::string Stderr() const { return ReadWholeFile(m_dir.Path() + "/stderr.txt"); }

    // Ends it as Ctrl+C does; its exit status, -1 when it had to be killed.
    int Stop()
    {
        m_bStopped = true;
        if (m_zavo.Signal(SIGINT) && m_zavo.WaitForExit(kStopBoundMs)) {
            return m_zavo.ExitCode();
        }
        m_zavo.Signal(SIGKILL);
        m_zavo.WaitForExit(kStopBoundMs);
        return -1;
    }

    // The body of the answer to one scan command, or "<no answer>".
    std::string Call(const std::string& strCommand, const std::string& strArguments = "") const
    {
        std::string response;
        if (!testtls::Exchange(kPort, SiteApiRequest(SiteToken(m_siteKey.get()), "scan", strCommand, strArguments),
                               response, kAnswerBoundMs)) {
            return "<no answer>";
        }
        const std::size_t at = response.find("\r\n\r\n");
        return at == std::string::npos ? "<no answer>" : response.substr(at + 4);
    }

private:
    sanetest::TestBackend m_sane;
    TempDir m_dir;
    tokentest::Pkey m_siteKey;
    ChildProcess m_zavo;
    std::size_t m_nLogStart = 0;
    bool m_bReady = false;
    bool m_bStopped = false;
};

class WineSaneE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WineSaneInstalled()) {
            GTEST_SKIP() << "Wine's sane.ds is not the prefix's source (ZAVO_E2E_WINE_SANE)";
        }
    }
};

scananswer::Picture Jpeg(const std::string& strBase64)
{
    std::string bytes;
    return DecodeBase64(strBase64, bytes) ? scananswer::ReadJpeg(bytes) : scananswer::Picture();
}

const char kPageEntry[] = "CScanImgDlg::OnImageTransferred, A page from \"test:0\"";

TEST_F(WineSaneE2E, ListsTheTestBackendsDevicesByTheSourcesNames)
{
    WineSaneZavo zavo;
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("listAvailableDevices"), "{\"deviceNames\":[\"test:0\", \"test:1\"]}");
    EXPECT_EQ(zavo.Stop(), 0);
}

// Wine's source reports an unknown number of pages pending on a flatbed: the scan takes one and
// ends, and the next command is served at once.
TEST_F(WineSaneE2E, ScanAnswersOnePageAndTheLogShowsOneAcquisition)
{
    WineSaneZavo zavo;
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string answer = zavo.Call("scan");
    EXPECT_TRUE(Jpeg(answer).bOk) << answer.substr(0, 200) << zavo.Log();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(zavo.Call("listAvailableDevices"), "{\"deviceNames\":[\"test:0\", \"test:1\"]}");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "the scan went on";
    EXPECT_EQ(zavo.Stop(), 0);
    EXPECT_EQ(CountOf(zavo.Log(), kPageEntry), 1) << zavo.Log();
}

// The source reports no resolution: it is unknown (null), the rest is the source's own.
TEST_F(WineSaneE2E, CapabilitiesAreWhatTheSourceReportsTheRestUnknown)
{
    WineSaneZavo zavo;
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("getDeviceCapabilities", "device=test%3A1"),
              "{\"device\":\"test:1\", \"resolutions\":null, \"colorModes\":[\"color\", \"gray\"], "
              "\"sources\":[\"flatbed\"], \"duplex\":false, \"maxPageSize\":{\"width\":300.0, \"height\":300.0}, "
              "\"paperSizes\":[\"a4\", \"a5\", \"letter\"], \"fullName\":\"test:1\"}");
    EXPECT_EQ(zavo.Stop(), 0);
}

// The source scans a letter page at SANE's own resolution, takes no resolution from us (it reports
// none, so the request is left to it) and refuses any setting of its mode, even to the one it
// has: a grey device at 150 dpi gives the grey 150 dpi page, 8.5 x 11 inches.
TEST_F(WineSaneE2E, AGrey150DpiPageDecodesToItsSizeAndMode)
{
    WineSaneZavo zavo("mode Gray\nresolution 150\n");
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string answer = zavo.Call("scanWithSettings", "resolution=150&colorMode=gray");
    const scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(answer));
    ASSERT_TRUE(picture.bOk) << answer.substr(0, 300) << zavo.Log();
    EXPECT_EQ(picture.nWidth, 1275);
    EXPECT_NEAR(picture.nHeight, 1650, 4);  // 11 inches, in the source's own rounding
    EXPECT_EQ(picture.nComponents, 1);
    EXPECT_EQ(zavo.Stop(), 0);
}

// The source names no feeder (its SANE source is the test backend's feeder nonetheless) and
// reports pages pending for ever: a document is the pages asked for, or one from a flatbed.
TEST_F(WineSaneE2E, ADocumentIsThePagesAskedForOrOneFromAFlatbed)
{
    WineSaneZavo zavo("source \"Automatic Document Feeder\"\n");
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string three = zavo.Call("scanDocument", "pages=3");
    EXPECT_EQ(scananswer::Member(three, "pages"), "3") << three.substr(0, 300) << zavo.Log();
    EXPECT_EQ(scananswer::PdfInfo(scananswer::Data(three), "Pages"), "3");
    const std::string one = zavo.Call("scanDocument");
    EXPECT_EQ(scananswer::Member(one, "pages"), "1") << one.substr(0, 300);
    EXPECT_EQ(zavo.Stop(), 0);
    EXPECT_EQ(CountOf(zavo.Log(), kPageEntry), 4) << zavo.Log();
}

// Every read of the page waits 0.2 s, and the page is a letter page at 600 dpi (100 MB): it takes
// minutes. The scan is answered within its limit, a listing behind it within its own, and Ctrl+C
// ends zavo.exe within seconds with the page still being read.
TEST_F(WineSaneE2E, ASourceThatHangsIsAnsweredWithinItsLimitAndCtrlCStillEndsZavo)
{
    constexpr int kLimitSeconds = 2;
    WineSaneZavo zavo(
        "resolution 600\nread-limit true\nread-limit-size 1\nread-delay true\nread-delay-duration 200000\n",
        kLimitSeconds);
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(zavo.Call("scan"), "") << zavo.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kLimitSeconds + 5));
    asked = std::chrono::steady_clock::now();
    const std::string listing = zavo.Call("listAvailableDevices");
    EXPECT_EQ(listing.rfind("{\"deviceNames\":[", 0), 0u) << listing;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kLimitSeconds + 5))
        << "the listing waited for more than its own limit";

    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(zavo.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15));
    const std::string log = zavo.Log();
    EXPECT_EQ(CountOf(log, kPageEntry), 0) << log;
    EXPECT_EQ(CountOf(log, "CZavoModuleScan::ScanDocument, ZAVO_SCAN_FAILED on the default device: no answer from the "
                           "scanner within 2 seconds"),
              1)
        << log;
    EXPECT_NE(log.rfind("Unloaded Zavo Module: ZavoModuleScan"), std::string::npos) << log;
}

// Wine's camera source (gphoto2.ds, which Debian's Wine has), switched on for this case alone,
// with libgphoto2's port and camera drivers taken from empty folders: it never finds a camera.
// It is listed by the name it gives, and every command on it fails in words, naming it; "scan",
// whose only answer for a failure is the empty text, leaves the entry in the log.
TEST_F(WineSaneE2E, ACameraSourceWithoutACameraIsListedAndEveryCommandOnItFails)
{
    TempDir noDrivers;
    WineSaneZavo zavo("number_of_devices 0\n", 30,
                      {{"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"CAMLIBS", noDrivers.Path()}});
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("listAvailableDevices"), "{\"deviceNames\":[\"GPhoto2 Camera\"]}");
    for (const char* command : {"getDeviceCapabilities", "scanWithSettings", "scanDocument"}) {
        const std::string answer = zavo.Call(command);
        EXPECT_EQ(scananswer::Member(answer, "error"), "ZAVO_SCAN_FAILED") << command << ": " << answer;
        EXPECT_EQ(scananswer::Member(answer, "message"), "GPhoto2 Camera could not be opened") << command;
    }
    EXPECT_EQ(zavo.Call("scan"), "");
    EXPECT_EQ(CountOf(zavo.Log(), "ZAVO_SCAN_FAILED on GPhoto2 Camera: "), 4) << zavo.Log();
    EXPECT_EQ(zavo.Stop(), 0);
}

}  // namespace
