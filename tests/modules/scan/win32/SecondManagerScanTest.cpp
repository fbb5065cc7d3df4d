// The scan module where the session's own manager reaches no source: its listing is the 32-bit
// manager's (through zavo-scan32.exe beside the suite, with tests/twain/win32/zavo-twain32.ini in
// the prefix's twain_32) and scan takes that manager's default source. The module is told to use
// a manager library that is not there, so the 64-bit side has none.
#include "modules/scan/ZavoModuleScan.h"

#include "http/Base64.h"
#include "platform/process/Process.h"
#include "tests/modules/scan/AnswerMember.h"
#include "tests/modules/scan/ScanTestImages.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Never destroyed, as MachineScanTest's module (a dialog thread's end under mingw-w64).
CZavoModuleScan& ModuleWithoutItsOwnManager()
{
    static CZavoModuleScan* s_pModule = [] {
        ScanModuleSettings settings;
        settings.strManagerPath = GetModuleFolder() + "no-such-twain-manager.dll";
        settings.dwWaitMilliseconds = 20000;
        return new CZavoModuleScan(settings);
    }();
    return *s_pModule;
}

TEST(SecondManagerScanTest, ListsThe32BitSourcesAsTheyAreNamed)
{
    EXPECT_EQ(ModuleWithoutItsOwnManager().ExecuteCommand("listAvailableDevices", ""),
              "{\"deviceNames\":[\"Zavo Flatbed 32\", \"Zavo Gray 32\", \"Zavo Stuck 32\", \"Zavo Twin Flatbed 32\", "
              "\"Zavo Twin Feeder 32\", \"Zavo Twin Refusing 32\"]}");
}

TEST(SecondManagerScanTest, ScanTakesThe32BitDefaultSource)
{
    std::string bytes;
    ASSERT_TRUE(DecodeBase64(ModuleWithoutItsOwnManager().ExecuteCommand("scan", ""), bytes));
    const scantest::DecodedJpeg page =
        scantest::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(page.bOk);
    // Zavo Flatbed 32: 400 x 300 in colour, landscape as it came.
    EXPECT_GT(page.nWidth, page.nHeight);
    EXPECT_EQ(page.nWidth * 3, page.nHeight * 4);
    EXPECT_EQ(page.nComponents, 3);
}

// Its capabilities come through the helper, under the listing's name.
TEST(SecondManagerScanTest, TheCapabilitiesOfA32BitSource)
{
    const std::string strAnswer =
        ModuleWithoutItsOwnManager().ExecuteCommand("getDeviceCapabilities", "device=Zavo%20Gray%2032");
    EXPECT_EQ(scananswer::Member(strAnswer, "device"), "Zavo Gray 32") << strAnswer;
    // 120 x 90 at 30 dpi: 4 x 3 inches.
    EXPECT_EQ(scananswer::Member(strAnswer, "width"), "101.6") << strAnswer;
    EXPECT_EQ(scananswer::Member(strAnswer, "height"), "76.2") << strAnswer;
}

// With no 64-bit source at all, settings still reach the 32-bit one.
TEST(SecondManagerScanTest, SettingsOnA32BitSourceWithoutA64BitManager)
{
    const std::string strAnswer =
        ModuleWithoutItsOwnManager().ExecuteCommand("scanWithSettings", "device=Zavo%20Gray%2032&resolution=30");
    EXPECT_EQ(scananswer::Member(strAnswer, "format"), "jpeg") << strAnswer.substr(0, 300);
    EXPECT_EQ(scananswer::Member(strAnswer, "width"), "120") << strAnswer.substr(0, 300);
    EXPECT_EQ(scananswer::Member(strAnswer, "height"), "90") << strAnswer.substr(0, 300);
}

// The 32-bit helper's watchdog is the profile's: a source hung in its page (Zavo Stuck 32) is
// answered once the helper has been silent for 3 s, well within the command's own 60 s, and the
// next command has a fresh helper.
TEST(SecondManagerScanTest, AHung32BitSourceIsAnsweredWithinTheProfilesWatchdog)
{
    constexpr int kWatchdogSeconds = 3;
    const std::filesystem::path folder = MakeTempFolder("zavo-scan32-watchdog-");
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder / "zavo.ini") << "[Scan]\r\nWaitSeconds=60\r\nScan32WatchdogSeconds=" << kWatchdogSeconds
                                       << "\r\n";
    CProfile profile;
    profile.SetPath((folder / "zavo.ini").string());
    ScanModuleSettings settings = ScanModuleSettings::FromProfile(profile);
    std::filesystem::remove_all(folder);
    settings.strManagerPath = GetModuleFolder() + "no-such-twain-manager.dll";
    // Never destroyed, as the module above.
    CZavoModuleScan& module = *new CZavoModuleScan(settings);

    const auto asked = std::chrono::steady_clock::now();
    const std::string strStuck = module.ExecuteCommand("scanWithSettings", "device=Zavo%20Stuck%2032");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kWatchdogSeconds + 10));
    EXPECT_EQ(scananswer::Member(strStuck, "error"), "ZAVO_SCAN_FAILED") << strStuck;
    EXPECT_NE(scananswer::Member(strStuck, "message").find("Zavo Stuck 32"), std::string::npos) << strStuck;

    const std::string strNext = module.ExecuteCommand("scanWithSettings", "device=Zavo%20Gray%2032");
    EXPECT_EQ(scananswer::Member(strNext, "width"), "120") << strNext.substr(0, 300);
}

}  // namespace
