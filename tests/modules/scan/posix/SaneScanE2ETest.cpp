#include "modules/scan/ImageEncoding.h"

#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "http/Base64.h"
#include "tests/modules/scan/ScanAnswerReader.h"
#include "tests/support/TokenTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTls.h"
#include "tests/support/SanitizerTimeScale.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>

// "listAvailableDevices" and "scan" through the real endpoint of a real zavo, whose TWAIN manager
// reaches SANE's test backend through the SANE helper. Each test runs its own zavo from a private
// folder (program, manager, helper, certificate, token key, zavo-twain.ini) with SANE_CONFIG_DIR
// pointing at the test's own dll.conf and test.conf.
namespace {

constexpr unsigned short kPort = 60342;
constexpr DWORD kAnswerBoundMs = 60000;
// How long a change of SANE's configuration may take to show, with a listing reused for 1 s.
constexpr int kChangeBoundMs = 20000;

void Write(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

int PagePixels(double dMillimetres, int nDpi)
{
    return static_cast<int>(std::floor(dMillimetres * nDpi / 25.4));
}

std::string TestConf(const std::string& strExtra)
{
    return "number_of_devices 2\nmode Color\ndepth 8\nresolution 50\ntest-picture \"Color pattern\"\n"
           "geometry_max 300.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n" +
           strExtra;
}

class SaneZavo {
public:
    // Zavo's SANE folder holds dll.conf (the test backend unless saneFiles names another) and
    // test.conf; saneFiles adds or replaces files of it.
    // strHelper: the program that stands in the SANE helper's place.
    SaneZavo(const std::string& strTwainIni, const std::string& strTestConf,
             const std::map<std::string, std::string>& extraEnv = {},
             const std::map<std::string, std::string>& saneFiles = {},
             const std::string& strHelper = "zavo-sane-helper")
    {
        const std::string bin = m_dir.Path() + "/bin";
        const std::string sane = m_dir.Path() + "/sane";
        m_strConfig = m_dir.Path() + "/config";
        for (const std::string& d : {bin, sane, m_strConfig, m_dir.Path() + "/run"}) {
            std::filesystem::create_directories(d);
        }
        for (const char* pszFile : {"zavo", "libzavo-twain-dsm.so"}) {
            std::filesystem::copy_file(BinDir() + "/" + pszFile, bin + "/" + pszFile);
        }
        std::filesystem::copy_file(BinDir() + "/" + strHelper, bin + "/zavo-sane-helper");
        m_bReady = testtls::WriteCombinedPem(bin + "/zavo.pem");
        m_siteKey = tokentest::MakeRsaKey();
        m_bReady = m_bReady && tokentest::WritePublicKey(m_siteKey.get(), bin + "/zavo_auth.pem");
        Write(bin + "/zavo-twain.ini", strTwainIni);
        Write(sane + "/dll.conf", "test\n");
        m_strTestConf = sane + "/test.conf";
        Write(m_strTestConf, strTestConf);
        for (const auto& [name, text] : saneFiles) {
            Write(sane + "/" + name, text);
        }

        // HOME too: a certificate of the user's own would come before the one beside the program.
        std::map<std::string, std::string> env = {{"HOME", m_dir.Path()},
                                                  {"XDG_DATA_HOME", m_dir.Path() + "/data"},
                                                  {"XDG_CONFIG_HOME", m_strConfig},
                                                  {"XDG_RUNTIME_DIR", m_dir.Path() + "/run"},
                                                  {"DISPLAY", ""},
                                                  {"SANE_CONFIG_DIR", sane},
                                                  {"SANE_DEFAULT_DEVICE", ""}};
        for (const auto& [k, v] : extraEnv) {
            env[k] = v;
        }
        const std::string ready = "SSL Session timeout will be 300 seconds";
        m_bReady = m_bReady && m_zavo.Start(bin + "/zavo", {"--headless"}, env, m_dir.Path() + "/stderr.txt") &&
                   WaitUntil(20000, [&] { return Log().find(ready) != std::string::npos; });
    }
    ~SaneZavo()
    {
        m_zavo.Signal(SIGTERM);
        if (!m_zavo.WaitForExit(20000)) {
            m_zavo.Signal(SIGKILL);
            m_zavo.WaitForExit(5000);
        }
    }

    bool Ready() const { return m_bReady; }
    std::string Log() const { return ReadWholeFile(m_strConfig + "/Zavo-Log.txt"); }
    std::string Stderr() const { return ReadWholeFile(m_dir.Path() + "/stderr.txt"); }
    void SetTestConf(const std::string& strText) const { Write(m_strTestConf, strText); }

    // The body of the answer to one API call, or "<no answer>"; the arguments follow the command.
    std::string Call(const std::string& strNamespace, const std::string& strCommand,
                     const std::string& strArguments = "") const
    {
        const CGatewaySettings settings = GetDevelopmentGatewaySettings();
        const std::string token =
            EncodeClientTokenValue(tokentest::Encrypt(m_siteKey.get(), settings.ClientTokenPlaintext));
        const std::string body =
            "namespace=" + strNamespace + "&command=" + strCommand + (strArguments.empty() ? "" : "&" + strArguments);
        const std::string request =
            "POST /api HTTP/1.1\r\nHost: " + settings.EndpointHostName +
            ":60342\r\nReferer: " + settings.AllowedOrigin + "/page.html\r\nCookie: clientAuthToken=" + token +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        std::string response;
        if (!testtls::Exchange(kPort, request, response, kAnswerBoundMs)) {
            return "<no answer>";
        }
        std::size_t at = response.find("\r\n\r\n");
        return at == std::string::npos ? "<no answer>" : response.substr(at + 4);
    }

private:
    TempDir m_dir;
    std::string m_strConfig;
    std::string m_strTestConf;
    tokentest::Pkey m_siteKey;
    ChildProcess m_zavo;
    bool m_bReady = false;
};

// saned on loopback serving SANE's test backend from a folder of its own, for the net backend of
// the zavo under test (whose net.conf names 127.0.0.1): two driver chains no one here wrote. The
// test's network namespace makes saned's port its own.
class Saned {
public:
    static constexpr unsigned short kSanePort = 6566;
    static std::map<std::string, std::string> NetBackend()
    {
        return {{"dll.conf", "net\n"}, {"net.conf", "connect_timeout = 5\n127.0.0.1\n"}};
    }

    explicit Saned(const std::string& strTestConf)
    {
        Write(m_dir.Path() + "/dll.conf", "test\n");
        Write(m_dir.Path() + "/test.conf", strTestConf);
        Write(m_dir.Path() + "/saned.conf", "127.0.0.1\n");
        m_bReady =
            m_saned.Start("/usr/sbin/saned", {"-l", "-e", "-b", "127.0.0.1", "-p", std::to_string(kSanePort)},
                          {{"SANE_CONFIG_DIR", m_dir.Path()}, {"HOME", m_dir.Path()}}, m_dir.Path() + "/saned.txt") &&
            WaitUntil(10000, [] {
                testtls::CTlsClient probe;
                return probe.ConnectTcp(kSanePort);
            });
    }
    ~Saned()
    {
        m_saned.Signal(SIGCONT);
        m_saned.Signal(SIGTERM);
        if (!m_saned.WaitForExit(10000)) {
            m_saned.Signal(SIGKILL);
            m_saned.WaitForExit(5000);
        }
    }
    bool Ready() const { return m_bReady; }
    std::string Output() const { return ReadWholeFile(m_dir.Path() + "/saned.txt"); }
    // SIGSTOP freezes it: connections are still accepted, and never answered.
    bool Signal(int nSignal) { return m_saned.Signal(nSignal); }
    // Connections of clients to it that are open now (the test's namespace has no others).
    static int ClientConnections()
    {
        std::ifstream table("/proc/net/tcp");
        std::string strLine;
        std::getline(table, strLine);  // the heading
        char szRemote[16];
        std::snprintf(szRemote, sizeof(szRemote), ":%04X", kSanePort);
        int nConnections = 0;
        while (std::getline(table, strLine)) {
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            fields >> strSlot >> strLocal >> strRemote >> strState;
            nConnections += strRemote.ends_with(szRemote) && strState == "01" ? 1 : 0;  // established
        }
        return nConnections;
    }

private:
    TempDir m_dir;
    ChildProcess m_saned;
    bool m_bReady = false;
};

// Width and height of the JPEG in a "scan" answer (Base64 with line breaks); 0 x 0 when it is none.
struct JpegSize {
    int nWidth = 0;
    int nHeight = 0;
};

JpegSize ReadJpegSize(const std::string& strAnswer)
{
    JpegSize size;
    std::string jpeg;
    if (strAnswer.empty() || !DecodeBase64(strAnswer, jpeg) || jpeg.size() < 4 ||
        static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return size;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    std::size_t i = 2;
    while (i + 9 < jpeg.size() && byte(i) == 0xFF) {
        const unsigned char marker = byte(i + 1);
        const std::size_t length = std::size_t{byte(i + 2)} << 8 | byte(i + 3);
        if (marker >= 0xC0 && marker <= 0xC3) {
            size.nHeight = byte(i + 5) << 8 | byte(i + 6);
            size.nWidth = byte(i + 7) << 8 | byte(i + 8);
            return size;
        }
        i += 2 + length;
    }
    return size;
}

// What the answer's picture measures for a page of the test backend.
JpegSize Expected(double dMmWide, double dMmHigh, int nDpi)
{
    ResponseImageSize fit = DecideResponseImageSize(PagePixels(dMmWide, nDpi), PagePixels(dMmHigh, nDpi));
    return JpegSize{fit.nWidth, fit.nHeight};
}

#define EXPECT_SIZE(answer, expected)                                                                                  \
    do {                                                                                                               \
        JpegSize got_ = ReadJpegSize(answer);                                                                          \
        JpegSize want_ = (expected);                                                                                   \
        EXPECT_EQ(got_.nWidth, want_.nWidth) << (answer).substr(0, 80);                                                \
        EXPECT_EQ(got_.nHeight, want_.nHeight) << (answer).substr(0, 80);                                              \
    } while (0)

TEST(SaneScanE2E, ListAvailableDevicesAnswersTheTestDevicesByProductName)
{
    SaneZavo zavo("", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("scan", "listAvailableDevices"),
              "{\"deviceNames\":[\"Noname frontend-tester [test:0]\", \"Noname frontend-tester [test:1]\"]}");
}

TEST(SaneScanE2E, ADeviceConfiguredWhileZavoRunsIsListedAndOneThatHasGoneIsDroppedAndNamed)
{
    // Only the second device scans at 100 dpi, so the answer's size tells which one scanned.
    SaneZavo zavo("[Sane]\nListingReuseSeconds=1\n[Sane:test:1]\nresolution=100\n", TestConf("number_of_devices 1\n"),
                  {{"SANE_DEFAULT_DEVICE", "test:1"}});
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string one = "{\"deviceNames\":[\"Noname frontend-tester\"]}";
    const std::string two =
        "{\"deviceNames\":[\"Noname frontend-tester [test:0]\", \"Noname frontend-tester [test:1]\"]}";
    EXPECT_EQ(zavo.Call("scan", "listAvailableDevices"), one);

    zavo.SetTestConf(TestConf(""));  // two devices
    std::string listed;
    EXPECT_TRUE(WaitUntil(kChangeBoundMs, [&] { return (listed = zavo.Call("scan", "listAvailableDevices")) == two; }))
        << listed;
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 100));

    zavo.SetTestConf(TestConf("number_of_devices 1\n"));  // the device that scanned has gone
    EXPECT_TRUE(WaitUntil(kChangeBoundMs, [&] { return (listed = zavo.Call("scan", "listAvailableDevices")) == one; }))
        << listed;
    EXPECT_EQ(zavo.Call("scan", "scan"), "");
    EXPECT_NE(zavo.Log().find("Failed to open the source \"Noname frontend-tester [test:1]\""), std::string::npos)
        << zavo.Log();
    // The next scan asks for the default source again, and the remaining device has it.
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
}

TEST(SaneScanE2E, ScanUsesTheDeviceThatSaneDefaultDeviceNames)
{
    // Only the second device scans at 100 dpi, so the answer's size tells which one scanned.
    SaneZavo zavo("[Sane:test:1]\nresolution=100\n", TestConf(""), {{"SANE_DEFAULT_DEVICE", "test:1"}});
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 100));
}

struct ModeCase {
    const char* pszName;
    const char* pszConf;
};

class SaneScanModeE2E : public ::testing::TestWithParam<ModeCase> { };

TEST_P(SaneScanModeE2E, ScanAnswersTheJpegOfThePageFittedIntoTheBox)
{
    // 300 dpi: 944 x 1181 pixels, reduced into 800 x 900.
    SaneZavo zavo("", TestConf(std::string(GetParam().pszConf) + "resolution 300\n"));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    std::string answer = zavo.Call("scan", "scan");
    EXPECT_SIZE(answer, Expected(80, 100, 300));
    EXPECT_NE(answer.find("\r\n"), std::string::npos) << "Base64 lines of 76 characters";
}

INSTANTIATE_TEST_SUITE_P(Modes, SaneScanModeE2E,
                         ::testing::Values(ModeCase{"Colour", "mode Color\n"}, ModeCase{"Grey", "mode Gray\n"},
                                           ModeCase{"LineArt", "mode Gray\ndepth 1\n"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(SaneScanE2E, FeederAnswersItsFirstPageAndLaterPagesAnswerNoLaterRequest)
{
    SaneZavo zavo("[Sane:test:0]\nsource=Automatic Document Feeder\n", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
    // The next acquisition's helper reads the changed configuration: a page of the first
    // acquisition would still have the old size.
    zavo.SetTestConf(TestConf("resolution 60\n"));
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 60));
}

TEST(SaneScanE2E, ReadErrorEndsTheScanWithTheEmptyText)
{
    SaneZavo zavo("[Sane]\nWatchdogSeconds=2\n", TestConf("read-status-code \"SANE_STATUS_IO_ERROR\"\n"));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("scan", "scan"), "");
    zavo.SetTestConf(TestConf(""));
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
}

TEST(SaneScanE2E, HangingDriverEndsTheScanWithinTheWatchdogWhileOtherRequestsAreServed)
{
    SaneZavo zavo("[Sane]\nWatchdogSeconds=3\nTestHang=start\n", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    auto hanging = std::async(std::launch::async, [&] { return zavo.Call("scan", "scan"); });
    // The endpoint keeps serving while the scan hangs.
    EXPECT_EQ(zavo.Call("zavo", "ping"), "{ \"response\":\"success\" }");
    EXPECT_EQ(hanging.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "the scan still hangs";
    ASSERT_EQ(hanging.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(hanging.get(), "");
    // The source's note goes to the action log, once, and no longer to standard error.
    const std::string strNote = "TWAIN manager, SANE device test:0: the SANE helper made no progress within 3000 ms";
    const std::string log = zavo.Log();
    EXPECT_NE(log.find(strNote), std::string::npos) << log;
    EXPECT_EQ(log.find(strNote, log.find(strNote) + 1), std::string::npos) << log;
    EXPECT_EQ(zavo.Stderr().find("zavo-twain:"), std::string::npos) << zavo.Stderr();
    // A fresh helper serves the next scan.
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
}

// The test backend's own lists: resolutions 1 to 1200 dpi, grey and colour (black and white as grey
// at depth 1), its flatbed and feeder, and an area of up to 300 x 300 mm (geometry_max).
TEST(SaneScanE2E, CapabilitiesAreTheTestBackendsOwn)
{
    SaneZavo zavo("", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("scan", "getDeviceCapabilities", "device=Noname+frontend-tester+%5Btest%3A1%5D"),
              "{\"device\":\"Noname frontend-tester [test:1]\", \"resolutions\":{\"min\":1, \"max\":1200, \"step\":1}, "
              "\"colorModes\":[\"color\", \"gray\", \"bw\"], \"sources\":[\"flatbed\", \"feeder\"], \"duplex\":false, "
              "\"maxPageSize\":{\"width\":300.0, \"height\":300.0}, \"paperSizes\":[\"a4\", \"a5\", \"letter\"], "
              "\"fullName\":\"Noname frontend-tester\", "
              "\"saneName\":\"test:1\"}");
}

TEST(SaneScanE2E, AGrey150DpiPageDecodesToItsSizeAndMode)
{
    SaneZavo zavo("", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string answer = zavo.Call("scan", "scanWithSettings", "resolution=150&colorMode=gray");
    scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(answer));
    ASSERT_TRUE(picture.bOk) << answer.substr(0, 200);
    EXPECT_EQ(picture.nWidth, PagePixels(80, 150));
    EXPECT_EQ(picture.nHeight, PagePixels(100, 150));
    EXPECT_EQ(picture.nComponents, 1);
    // The device opens with its own settings again: "scan" is as before.
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
}

// The test backend's feeder holds 10 sheets.
TEST(SaneScanE2E, TheFeederGivesADocumentOfItsTenPagesAtTheirPhysicalSize)
{
    SaneZavo zavo("", TestConf("br_x 210.0\nbr_y 297.0\n"));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string answer = zavo.Call("scan", "scanDocument", "source=feeder&resolution=72&colorMode=gray");
    EXPECT_EQ(scananswer::Member(answer, "pages"), "10") << answer.substr(0, 200);
    EXPECT_EQ(scananswer::Member(answer, "stopped"), "<none>");
    const std::string pdf = scananswer::Data(answer);
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Pages"), "10");
    // At 72 dpi a pixel is a point: 595 x 841 pixels, which pdfinfo names A4.
    ASSERT_EQ(PagePixels(210, 72), 595);
    ASSERT_EQ(PagePixels(297, 72), 841);
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Page size"), "595 x 841 pts (A4)");
}

TEST(SaneScanE2E, ResolutionsOutsideTheRangeOrPastThePageBoundAreRefused)
{
    SaneZavo zavo("", TestConf("br_x 300.0\nbr_y 300.0\n"));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    for (const char* arguments : {"resolution=1300", "resolution=1200&colorMode=color"}) {
        const std::string answer = zavo.Call("scan", "scanWithSettings", arguments);
        EXPECT_EQ(scananswer::Member(answer, "error"), "ZAVO_SCAN_BAD_SETTING") << arguments << ": " << answer;
        EXPECT_EQ(scananswer::Member(answer, "key"), "resolution") << arguments;
    }
}

// A driver's status reaches the page in words, its number only the log.
TEST(SaneScanE2E, EveryFailureOfTheDriverIsAnsweredInWords)
{
    struct Failure {
        const char* status;
        const char* message;
    };
    for (const Failure& f :
         {Failure{"SANE_STATUS_COVER_OPEN", "the scanner's cover is open"},
          Failure{"SANE_STATUS_DEVICE_BUSY", "the scanner is busy"}, Failure{"SANE_STATUS_JAMMED", "the feeder jammed"},
          Failure{"SANE_STATUS_IO_ERROR", "the scanner failed"}}) {
        SaneZavo zavo("", TestConf(std::string("read-status-code \"") + f.status + "\"\n"));
        ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
        const std::string answer = zavo.Call("scan", "scanWithSettings", "resolution=50");
        EXPECT_EQ(scananswer::Member(answer, "error"), "ZAVO_SCAN_FAILED") << f.status << ": " << answer;
        EXPECT_EQ(scananswer::Member(answer, "message"), f.message) << f.status;
    }
}

// A device in use elsewhere at its opening (a stand-in helper answers it as SANE does) fails its
// requests in words, and nothing of SANE's status reaches the page.
TEST(SaneScanE2E, ADeviceBusyAtItsOpeningIsAnsweredAsBusy)
{
    SaneZavo zavo("", "", {}, {}, "zavo-busy-sane-helper");
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    ASSERT_EQ(zavo.Call("scan", "listAvailableDevices"), "{\"deviceNames\":[\"Noname frontend-tester\"]}");
    for (const char* pszCommand : {"scanWithSettings", "getDeviceCapabilities"}) {
        const std::string answer = zavo.Call("scan", pszCommand);
        EXPECT_EQ(scananswer::Member(answer, "error"), "ZAVO_SCAN_FAILED") << pszCommand << ": " << answer;
        EXPECT_EQ(scananswer::Member(answer, "message"), "the scanner is busy") << pszCommand;
    }
}

// The area is the device's own geometry (tl-x, tl-y, br-x, br-y) before it moves: the test
// backend's page is 80 x 100 mm of its 300 x 300 mm.
TEST(SaneScanE2E, PaperSizeAndAreaSetTheDevicesGeometryBeforeItScans)
{
    SaneZavo zavo("", TestConf(""));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    struct Frame {
        const char* arguments;
        double dWidth;
        double dHeight;
        int nDpi;
    };
    for (const Frame& f :
         {Frame{"area=10,20,50,30&resolution=100", 50, 30, 100}, Frame{"paperSize=a4&resolution=50", 210, 297, 50},
          Frame{"paperSize=max&resolution=25", 300, 300, 25}}) {
        const std::string answer = zavo.Call("scan", "scanWithSettings", std::string(f.arguments) + "&colorMode=gray");
        const scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(answer));
        EXPECT_EQ(picture.nWidth, PagePixels(f.dWidth, f.nDpi)) << f.arguments << ": " << answer.substr(0, 200);
        EXPECT_EQ(picture.nHeight, PagePixels(f.dHeight, f.nDpi)) << f.arguments;
    }
    const std::string refused = zavo.Call("scan", "scanWithSettings", "area=100,0,250,50");
    EXPECT_EQ(scananswer::Member(refused, "key"), "area") << refused;
    // The next opening starts from the device's own area again.
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(80, 100, 50));
}

// Two devices of one model through saned: their names reach past TWAIN's 33 characters
// ("Noname frontend-tester [net:127.0.0.1:test:0]") and keep the end that tells them apart. The
// second is set up to scan grey and 60 mm wide, so each answer tells which device read it.
const std::string kNetFirst = "Noname frontend-tester [..test:0]";
const std::string kNetSecond = "Noname frontend-tester [..test:1]";
const char* const kNetSecondOptions = "[Sane:net:127.0.0.1:test:1]\nmode=Gray\nbr-x=60\n";

std::string FormValue(const std::string& strText)
{
    std::string strForm;
    for (unsigned char c : strText) {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%%%02X", c);
        strForm += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(sz);
    }
    return strForm;
}

scananswer::Picture ScannedWith(const SaneZavo& zavo, const std::string& strDevice)
{
    const std::string answer = zavo.Call(
        "scan", "scanWithSettings", "resolution=50" + (strDevice.empty() ? "" : "&device=" + FormValue(strDevice)));
    return scananswer::ReadJpeg(scananswer::Data(answer));
}

TEST(SaneScanE2E, TwoIdenticalDevicesBehindSanedAreEachListedAndScannedUnderTheirOwnName)
{
    Saned saned(TestConf(""));
    ASSERT_TRUE(saned.Ready()) << saned.Output();
    SaneZavo zavo(kNetSecondOptions, "", {}, Saned::NetBackend());
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    EXPECT_EQ(zavo.Call("scan", "listAvailableDevices"),
              "{\"deviceNames\":[\"" + kNetFirst + "\", \"" + kNetSecond + "\"]}")
        << saned.Output();

    const scananswer::Picture first = ScannedWith(zavo, kNetFirst);
    EXPECT_TRUE(first.bOk);
    EXPECT_EQ(first.nWidth, PagePixels(80, 50));
    EXPECT_EQ(first.nComponents, 3);
    const scananswer::Picture second = ScannedWith(zavo, kNetSecond);
    EXPECT_TRUE(second.bOk);
    EXPECT_EQ(second.nWidth, PagePixels(60, 50));
    EXPECT_EQ(second.nComponents, 1);

    const std::string caps = zavo.Call("scan", "getDeviceCapabilities", "device=" + FormValue(kNetSecond));
    EXPECT_EQ(scananswer::Member(caps, "device"), kNetSecond) << caps;
    EXPECT_EQ(scananswer::Member(caps, "fullName"), "Noname frontend-tester") << caps;
    EXPECT_EQ(scananswer::Member(caps, "saneName"), "net:127.0.0.1:test:1") << caps;
}

TEST(SaneScanE2E, SaneDefaultDeviceNamesTheSecondOfTwoIdenticalDevicesBehindSaned)
{
    Saned saned(TestConf(""));
    ASSERT_TRUE(saned.Ready()) << saned.Output();
    SaneZavo zavo(kNetSecondOptions, "", {{"SANE_DEFAULT_DEVICE", "net:127.0.0.1:test:1"}}, Saned::NetBackend());
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const scananswer::Picture picture = ScannedWith(zavo, "");
    EXPECT_EQ(picture.nWidth, PagePixels(60, 50));
    EXPECT_EQ(picture.nComponents, 1);
    EXPECT_SIZE(zavo.Call("scan", "scan"), Expected(60, 100, 50));
}

// A scan of another device that comes while a SANE device's page is still being read (the scan
// dialog is free meanwhile) waits for that acquisition rather than closing its source: each
// answers its own device's page.
TEST(SaneScanE2E, AnotherDevicesScanDuringASlowPageWaitsForItAndBothAnswerTheirOwnPage)
{
    SaneZavo zavo("[Virtual:Other]\nWidth=100\nHeight=100\n",
                  TestConf("read-limit true\nread-limit-size 1024\nread-delay true\nread-delay-duration 20000\n"));
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    auto slow = std::async(std::launch::async, [&] {
        return zavo.Call("scan", "scanWithSettings",
                         "resolution=50&device=" + FormValue("Noname frontend-tester [test:0]"));
    });
    const std::string other = zavo.Call("scan", "scanWithSettings", "device=Other");
    EXPECT_EQ(scananswer::Member(other, "width"), "100") << other.substr(0, 200);
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const scananswer::Picture page = scananswer::ReadJpeg(scananswer::Data(slow.get()));
    EXPECT_TRUE(page.bOk);
    EXPECT_EQ(page.nWidth, PagePixels(80, 50));
}

// What the action log says of a listing that did not answer: SANE does not say which device holds
// it.
const std::string kStuckListing =
    "TWAIN manager, SANE's listing did not answer within 1500 ms: a device or its driver is not answering; ";

// saned frozen before zavo's first listing: the listing answers what is known within 2 s (the
// virtual scanner alone), and once saned answers again a later listing shows its devices.
TEST(SaneScanE2E, AFirstListingHeldByAFrozenSanedAnswersWithinTwoSecondsAndItsDevicesFollow)
{
    Saned saned(TestConf(""));
    ASSERT_TRUE(saned.Ready()) << saned.Output();
    ASSERT_TRUE(saned.Signal(SIGSTOP));
    SaneZavo zavo("[Sane]\nListingReuseSeconds=0\n[Virtual:Other]\nWidth=100\nHeight=100\n", "", {},
                  Saned::NetBackend());
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zavo.Call("scan", "listAvailableDevices"), "{\"deviceNames\":[\"Other\"]}");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2) * testsupport::kSanitizerTimeScale);
    EXPECT_NE(zavo.Log().find(kStuckListing + "no SANE device is listed until the listing completes"),
              std::string::npos)
        << zavo.Log();

    ASSERT_TRUE(saned.Signal(SIGCONT));
    const std::string all = "{\"deviceNames\":[\"" + kNetFirst + "\", \"" + kNetSecond + "\", \"Other\"]}";
    std::string listed;
    EXPECT_TRUE(WaitUntil(kChangeBoundMs, [&] { return (listed = zavo.Call("scan", "listAvailableDevices")) == all; }))
        << listed;
}

// saned frozen while zavo runs: the listing answers the last complete one within 2 s and the log
// says a device did not answer; another device scans meanwhile.
TEST(SaneScanE2E, AFrozenSanedHoldsNeitherTheListingNorAScanOfAnotherDevice)
{
    Saned saned(TestConf(""));
    ASSERT_TRUE(saned.Ready()) << saned.Output();
    SaneZavo zavo("[Sane]\nListingReuseSeconds=0\nOpenWatchdogSeconds=3\n[Virtual:Other]\nWidth=100\nHeight=100\n", "",
                  {}, Saned::NetBackend());
    ASSERT_TRUE(zavo.Ready()) << zavo.Log() << zavo.Stderr();
    const std::string listed = "{\"deviceNames\":[\"" + kNetFirst + "\", \"" + kNetSecond + "\", \"Other\"]}";
    ASSERT_EQ(zavo.Call("scan", "listAvailableDevices"), listed);

    ASSERT_TRUE(saned.Signal(SIGSTOP));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zavo.Call("scan", "listAvailableDevices"), listed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2) * testsupport::kSanitizerTimeScale);
    EXPECT_NE(zavo.Log().find(kStuckListing + "the last complete listing is answered meanwhile"), std::string::npos)
        << zavo.Log();

    // A scan of the frozen device fails in words within the opening's watchdog, while another
    // device's scan is served.
    auto frozen = std::async(std::launch::async,
                             [&] { return zavo.Call("scan", "scanWithSettings", "device=" + FormValue(kNetSecond)); });
    const std::string page = zavo.Call("scan", "scanWithSettings", "device=Other");
    EXPECT_EQ(scananswer::Member(page, "width"), "100") << page.substr(0, 200);
    ASSERT_EQ(frozen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string failed = frozen.get();
    EXPECT_EQ(scananswer::Member(failed, "error"), "ZAVO_SCAN_FAILED") << failed;
    EXPECT_EQ(scananswer::Member(failed, "message"), "the scanner did not answer") << failed;
}

// saned serving its two devices to a zavo that has the virtual scanner "Other" too and lists
// afresh each time; Listed once both run and the first listing shows all three.
struct SanedAndOther {
    Saned saned{TestConf("")};
    SaneZavo zavo{
        "[Sane]\nListingReuseSeconds=0\n[Virtual:Other]\nWidth=100\nHeight=100\n", "", {}, Saned::NetBackend()};

    ::testing::AssertionResult Listed() const
    {
        if (!saned.Ready() || !zavo.Ready()) {
            return ::testing::AssertionFailure() << saned.Output() << zavo.Log() << zavo.Stderr();
        }
        const std::string listed = zavo.Call("scan", "listAvailableDevices");
        if (listed != "{\"deviceNames\":[\"" + kNetFirst + "\", \"" + kNetSecond + "\", \"Other\"]}") {
            return ::testing::AssertionFailure() << listed;
        }
        return ::testing::AssertionSuccess();
    }
};

// saned frozen: a request for one of its devices ends before the device moves, within the default
// [Sane] OpenWatchdogSeconds (10 s), in words; another device's request, served one at a time with
// it, waits no longer than that.
TEST(SaneScanE2E, AFrozenDevicesCapabilitiesFailInWordsWithinTheDefaultBoundAndHoldAnotherDeviceNoLonger)
{
    SanedAndOther both;
    ASSERT_TRUE(both.Listed());
    Saned& saned = both.saned;
    SaneZavo& zavo = both.zavo;

    ASSERT_TRUE(saned.Signal(SIGSTOP));
    const auto start = std::chrono::steady_clock::now();
    auto frozen = std::async(std::launch::async, [&] {
        return zavo.Call("scan", "getDeviceCapabilities", "device=" + FormValue(kNetFirst));
    });
    const std::string page = zavo.Call("scan", "scanWithSettings", "device=Other");
    EXPECT_EQ(scananswer::Member(page, "width"), "100") << page.substr(0, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(13));
    ASSERT_EQ(frozen.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    const std::string failed = frozen.get();
    EXPECT_EQ(scananswer::Member(failed, "error"), "ZAVO_SCAN_FAILED") << failed;
    EXPECT_EQ(scananswer::Member(failed, "message"), "the scanner did not answer") << failed;
}

// saned frozen: while a request for one of its devices waits for the device to open (the
// helper's connection to saned is made, and not answered), a scan of another device is answered in
// well under that device's bound (OpenWatchdogSeconds, 10 s), and the stuck request then fails in
// words.
TEST(SaneScanE2E, AScanOfAnotherDeviceIsAnsweredWhileAFrozenDeviceIsStillOpening)
{
    SanedAndOther both;
    ASSERT_TRUE(both.Listed());
    Saned& saned = both.saned;
    SaneZavo& zavo = both.zavo;
    ASSERT_TRUE(WaitUntil(10000, [] { return Saned::ClientConnections() == 0; })) << "the listing's helper has ended";

    ASSERT_TRUE(saned.Signal(SIGSTOP));
    auto frozen = std::async(std::launch::async,
                             [&] { return zavo.Call("scan", "scanWithSettings", "device=" + FormValue(kNetSecond)); });
    ASSERT_TRUE(WaitUntil(10000, [] { return Saned::ClientConnections() > 0; })) << "the device's opening has begun";
    const auto start = std::chrono::steady_clock::now();
    const std::string page = zavo.Call("scan", "scanWithSettings", "device=Other");
    EXPECT_EQ(scananswer::Member(page, "width"), "100") << page.substr(0, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(frozen.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still opening meanwhile";
    ASSERT_EQ(frozen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string failed = frozen.get();
    EXPECT_EQ(scananswer::Member(failed, "error"), "ZAVO_SCAN_FAILED") << failed;
    EXPECT_EQ(scananswer::Member(failed, "message"), "the scanner did not answer") << failed;
}

}  // namespace
