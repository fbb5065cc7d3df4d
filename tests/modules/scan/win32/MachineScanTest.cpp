// The scan module on Windows, through its command interface, over the machine's own TWAIN manager
// (Wine's twain_32.dll in the Windows suites) and our virtual scanners as its data source
// (zavo-virtual.ds, installed with tests/twain/win32/zavo-twain.ini by scripts/windows/test.sh).
// The dialog thread pumps the system's messages the source posts and hands them to it.
#include "modules/scan/ZavoModuleScan.h"

#include "http/Base64.h"
#include "tests/modules/scan/AnswerMember.h"
#include "tests/modules/scan/ScanTestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One module for the whole suite, never destroyed, as the program keeps its modules. (A module
// per test once crashed as its dialog thread ended: mingw-w64 runs thread_local destructors after
// their storage is freed; the Win32 queues and platform/ThreadEnd.h no longer depend on them.)
CZavoModuleScan& Module()
{
    static CZavoModuleScan* s_pModule = [] {
        ScanModuleSettings settings;  // no manager named: the machine's
        settings.dwWaitMilliseconds = 10000;
        return new CZavoModuleScan(settings);
    }();
    return *s_pModule;
}

using scananswer::Member;

scantest::DecodedJpeg Decode(const std::string& strBase64)
{
    std::string bytes;
    if (!DecodeBase64(strBase64, bytes)) {
        return {};
    }
    return scantest::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(MachineScanTest, ListsOurScannersAndScansFromTheDefaultOne)
{
    CZavoModuleScan& module = Module();
    const std::string strList = module.ExecuteCommand("listAvailableDevices", "");
    EXPECT_NE(strList.find("\"Zavo Flatbed\""), std::string::npos) << strList;
    EXPECT_NE(strList.find("\"Zavo Feeder\""), std::string::npos) << strList;

    // 850 x 1100 colour, fitted into 800 x 900 (as the Linux module fits it).
    const scantest::DecodedJpeg page = Decode(module.ExecuteCommand("scan", ""));
    ASSERT_TRUE(page.bOk);
    EXPECT_EQ(page.nHeight, 899);
    EXPECT_EQ(page.nWidth, 695);
    EXPECT_EQ(page.nComponents, 3);
    // A second scan: the session closed the source after the first.
    EXPECT_TRUE(Decode(module.ExecuteCommand("scan", "")).bOk);
}

// The machine's 32-bit manager's sources (our i686 source in the prefix's twain_32, with
// tests/twain/win32/zavo-twain32.ini) come through zavo-scan32.exe, each once, after the 64-bit ones.
TEST(MachineScanTest, ListsThe32BitManagersSourcesAfterThe64BitOnes)
{
    const std::string strList = Module().ExecuteCommand("listAvailableDevices", "");
    const auto Count = [&strList](const std::string& strName) {
        std::size_t n = 0;
        for (std::size_t at = strList.find("\"" + strName + "\""); at != std::string::npos;
             at = strList.find("\"" + strName + "\"", at + 1)) {
            ++n;
        }
        return n;
    };
    for (const char* pszName : {"Zavo Flatbed", "Zavo Feeder", "Zavo Flatbed 32", "Zavo Gray 32", "Zavo Stuck 32"}) {
        EXPECT_EQ(Count(pszName), 1u) << pszName << " in " << strList;
    }
    EXPECT_LT(strList.find("\"Zavo Feeder\""), strList.find("\"Zavo Flatbed 32\"")) << strList;
}

// PNG pages come from the same libpng as on Linux (built from Debian's source for Windows).
TEST(MachineScanTest, PngPagesArePng)
{
    const std::string strAnswer =
        Module().ExecuteCommand("scanWithSettings", "device=Zavo%20Flatbed&resolution=50&colorMode=gray&format=png");
    EXPECT_EQ(Member(strAnswer, "format"), "png") << strAnswer.substr(0, 300);
    EXPECT_EQ(Member(strAnswer, "width"), "425");
    EXPECT_EQ(Member(strAnswer, "height"), "550");
    std::string bytes;
    ASSERT_TRUE(DecodeBase64(Member(strAnswer, "data"), bytes));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

struct CommandCase {
    const char* pszName;
    const char* pszCommand;
    const char* pszArguments;
    std::vector<std::pair<const char*, const char*>> members;
    int nWidth;  // of the page in "data"; 0: no page is looked at
    int nHeight;
};

class MachineScanCommandTest : public ::testing::TestWithParam<CommandCase> { };

TEST_P(MachineScanCommandTest, AnswersAsOnLinux)
{
    const std::string strAnswer = Module().ExecuteCommand(GetParam().pszCommand, GetParam().pszArguments);
    for (const auto& [pszMember, pszValue] : GetParam().members) {
        EXPECT_EQ(Member(strAnswer, pszMember), pszValue) << pszMember << " of " << strAnswer.substr(0, 300);
    }
    if (GetParam().nWidth != 0) {
        const scantest::DecodedJpeg page = Decode(Member(strAnswer, "data"));
        ASSERT_TRUE(page.bOk) << strAnswer.substr(0, 300);
        EXPECT_EQ(page.nWidth, GetParam().nWidth);
        EXPECT_EQ(page.nHeight, GetParam().nHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MachineScanCommandTest,
    ::testing::Values(
        CommandCase{"Capabilities",
                    "getDeviceCapabilities",
                    "device=Zavo%20Feeder",
                    {{"device", "Zavo Feeder"}, {"duplex", "true"}, {"width", "215.9"}, {"height", "279.4"}},
                    0,
                    0},
        CommandCase{"GreyPageAtTheLowerResolution",
                    "scanWithSettings",
                    "device=Zavo%20Flatbed&resolution=50&colorMode=gray",
                    {{"format", "jpeg"}, {"width", "425"}, {"height", "550"}},
                    425,
                    550},
        CommandCase{"DocumentOfTheFeederUntilItJams",
                    "scanDocument",
                    "device=Zavo%20Feeder&duplex=true",
                    {{"format", "pdf"}, {"pages", "4"}, {"stopped", "paperJam"}},
                    0,
                    0},
        CommandCase{"RefusingScanner",
                    "scanWithSettings",
                    "device=Zavo%20Refusing",
                    {{"error", "ZAVO_SCAN_FAILED"}, {"message", "Zavo Refusing could not start scanning"}},
                    0,
                    0},
        CommandCase{"UnknownDevice",
                    "scanWithSettings",
                    "device=Nobody",
                    {{"error", "ZAVO_SCAN_DEVICE_NOT_FOUND"}, {"key", "device"}},
                    0,
                    0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A 32-bit source takes settings and gives documents as a 64-bit one does: the same request on
// twins configured alike (tests/twain/win32/zavo-twain.ini and zavo-twain32.ini) answers the
// same bytes, the device's name aside.
struct TwinCase {
    const char* pszName;
    const char* pszCommand;
    const char* pszDevice;  // the 64-bit source; its twin is "Zavo Twin <the rest> 32"
    const char* pszArguments;
    std::vector<std::pair<const char*, const char*>> members;
};

class MachineScanTwinTest : public ::testing::TestWithParam<TwinCase> { };

std::string TwinOf(const std::string& strDevice)
{
    return "Zavo Twin " + strDevice.substr(std::string("Zavo ").size()) + " 32";
}

std::string Replaced(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    for (std::size_t at = strText.find(strFrom); at != std::string::npos;
         at = strText.find(strFrom, at + strTo.size())) {
        strText.replace(at, strFrom.size(), strTo);
    }
    return strText;
}

TEST_P(MachineScanTwinTest, AnswersAsOnThe64BitSource)
{
    const TwinCase& c = GetParam();
    const std::string strTwin = TwinOf(c.pszDevice);
    const auto Ask = [&c](const std::string& strDevice) {
        return Module().ExecuteCommand(c.pszCommand,
                                       "device=" + Replaced(strDevice, " ", "%20") + "&" + c.pszArguments);
    };
    const std::string strOurs = Ask(c.pszDevice);
    const std::string strTwins = Ask(strTwin);
    for (const auto& [pszMember, pszValue] : c.members) {
        EXPECT_EQ(Member(strTwins, pszMember), pszValue) << pszMember << " of " << strTwins.substr(0, 300);
    }
    EXPECT_EQ(Replaced(strTwins, strTwin, c.pszDevice), strOurs)
        << strTwins.substr(0, 300) << "\n against " << strOurs.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MachineScanTwinTest,
    ::testing::Values(
        TwinCase{
            "Resolution", "scanWithSettings", "Zavo Flatbed", "resolution=50", {{"width", "425"}, {"height", "550"}}},
        TwinCase{"GreyAtTheLowerResolution",
                 "scanWithSettings",
                 "Zavo Flatbed",
                 "resolution=50&colorMode=gray",
                 {{"format", "jpeg"}, {"width", "425"}, {"height", "550"}}},
        TwinCase{"PngInGrey",
                 "scanWithSettings",
                 "Zavo Flatbed",
                 "resolution=50&colorMode=gray&format=png",
                 {{"format", "png"}, {"width", "425"}, {"height", "550"}}},
        TwinCase{"PaperSize", "scanWithSettings", "Zavo Flatbed", "resolution=50&paperSize=a5", {{"format", "jpeg"}}},
        TwinCase{"Area", "scanWithSettings", "Zavo Flatbed", "resolution=100&area=10,20,50,40", {{"format", "jpeg"}}},
        TwinCase{"AResolutionNotOffered",
                 "scanWithSettings",
                 "Zavo Flatbed",
                 "resolution=75",
                 {{"error", "ZAVO_SCAN_BAD_SETTING"}, {"key", "resolution"}}},
        TwinCase{"AColourModeNotOffered",
                 "scanWithSettings",
                 "Zavo Flatbed",
                 "colorMode=bw",
                 {{"error", "ZAVO_SCAN_BAD_SETTING"}, {"key", "colorMode"}}},
        TwinCase{"AScannerThatDoesNotStart",
                 "scanWithSettings",
                 "Zavo Refusing",
                 "format=jpeg",
                 {{"error", "ZAVO_SCAN_FAILED"}, {"message", "Zavo Twin Refusing 32 could not start scanning"}}},
        TwinCase{"TwoPagesOfTheFeeder", "scanDocument", "Zavo Feeder", "pages=2", {{"format", "pdf"}, {"pages", "2"}}},
        TwinCase{"DocumentOfTheFeederUntilItJams",
                 "scanDocument",
                 "Zavo Feeder",
                 "duplex=true",
                 {{"format", "pdf"}, {"pages", "4"}, {"stopped", "paperJam"}}}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
