/*
 * Runs the scan module's commands as its callers do, text in and text out, against a private
 * manager with virtual sources. ExecuteCommand blocks until the dialog thread has a result or the
 * wait limit passes; a listing is JSON, a scan is Base64 of a JPEG, and a failed scan is the empty
 * text. Each test declares its folder before the module, so the module is destroyed first, while
 * its manager's files still exist. The last tests cover how the module's settings are read from
 * the profile.
 */
#include "modules/scan/ZavoModuleScan.h"

#include "http/Base64.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UiBackend.h"
#include "tests/modules/scan/ScanTestImages.h"
#include "tests/modules/scan/TwainTestFolder.h"
#include "tests/support/JsonValidator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

// The scan module over the real dialog thread and a private manager with virtual sources.
namespace {

// The wait of 10 s is far below the profile's default of 180 s, so a scan that hangs fails its
// test soon. The remaining settings keep their defaults.
ScanModuleSettings Settings(const twaintest::TwainFolder& folder, DWORD dwWaitMs = 10000)
{
    ScanModuleSettings settings;
    settings.strManagerPath = folder.ManagerPath();
    settings.dwWaitMilliseconds = dwWaitMs;
    return settings;
}

scantest::DecodedJpeg DecodeAnswer(const std::string& text)
{
    std::string bytes;
    // The empty answer of a failed scan ends here too, so the decoder is never given a buffer with
    // nothing in it.
    if (!DecodeBase64(text, bytes) || bytes.size() < 2) {
        return {};
    }
    return scantest::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(ZavoModuleScanTest, DescribesItself)
{
    twaintest::TwainFolder folder("");
    CZavoModuleScan module(Settings(folder));
    EXPECT_EQ(module.GetModuleName(), "ZavoModuleScan");
    EXPECT_EQ(module.GetModuleVersion(), "1.0");
    EXPECT_EQ(module.GetModuleNamespace(), "scan");
    EXPECT_EQ(module.GetCommandList(),
              "{scan,listAvailableDevices,getDeviceCapabilities,scanWithSettings,scanDocument}");
    EXPECT_TRUE(module.IsModuleReady());
    for (const char* name :
         {"scan", "listAvailableDevices", "getDeviceCapabilities", "scanWithSettings", "scanDocument"}) {
        EXPECT_TRUE(module.HasCommand(name)) << name;
    }
    // Names match exactly: another case, a trailing space or the empty name is not a command.
    for (const char* name : {"Scan", "LISTAVAILABLEDEVICES", "", "ping", "scan "}) {
        EXPECT_FALSE(module.HasCommand(name)) << name;
    }
    // An unknown command gets a text of its own, which keeps it apart from the empty answer of a
    // failed scan.
    EXPECT_EQ(module.ExecuteCommand("Scan", ""), "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND");
}

// The answer is compared character by character, including the blank after each comma. In
// QuoteEscaped the source's name contains quotes, which must come out with a backslash before each
// for the answer to stay valid JSON.
struct ListCase {
    const char* name;
    const char* ini;
    const char* answer;
};

class ListDevicesTest : public ::testing::TestWithParam<ListCase> { };

TEST_P(ListDevicesTest, AnswersTheNamesInTheManagersOrder)
{
    twaintest::TwainFolder folder(GetParam().ini);
    CZavoModuleScan module(Settings(folder));
    const std::string answer = module.ExecuteCommand("listAvailableDevices", "ignored");
    EXPECT_EQ(answer, GetParam().answer);
    EXPECT_TRUE(IsValidJson(answer)) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ListDevicesTest,
    ::testing::Values(ListCase{"None", "", "{\"deviceNames\":[]}"},
                      ListCase{"One", "[Virtual:Solo]\nWidth=8\n", "{\"deviceNames\":[\"Solo\"]}"},
                      ListCase{"Two", "[Virtual:Office Flatbed]\nWidth=8\n[Virtual:Desk Feeder]\nPages=3\n",
                               "{\"deviceNames\":[\"Office Flatbed\", \"Desk Feeder\"]}"},
                      ListCase{"QuoteEscaped", "[Virtual:Say \"cheese\"]\nWidth=8\n",
                               "{\"deviceNames\":[\"Say \\\"cheese\\\"\"]}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZavoModuleScanTest, WithoutTheManagerTheListIsEmptyAndTheBoxWasShown)
{
    // Installed before the module exists, so that a box shown while the dialog starts is recorded
    // too. The new backend starts with no boxes, and pBackend only borrows it.
    SetUiBackend(std::make_unique<CHeadlessBackend>());
    auto* pBackend = dynamic_cast<CHeadlessBackend*>(&GetUiBackend());
    twaintest::TwainFolder folder("[Virtual:Unseen]\nWidth=8\n");
    ScanModuleSettings settings = Settings(folder);
    settings.strManagerPath = folder.MissingPath();
    CZavoModuleScan module(settings);
    EXPECT_EQ(module.ExecuteCommand("listAvailableDevices", ""), "{\"deviceNames\":[]}");
    EXPECT_EQ(module.ExecuteCommand("scan", ""), "");
    // Two commands were run and there is still one box: the failed load is shown once, not for
    // each command.
    ASSERT_EQ(pBackend->GetShownBoxes().size(), 1u);
    EXPECT_EQ(pBackend->GetShownBoxes()[0].strText, "Unable to load Twain Driver.");
}

TEST(ZavoModuleScanTest, ScanAnswersBase64OfAJpegReducedToTheBox)
{
    twaintest::TwainFolder folder("[Virtual:Landscape]\nWidth=1800\nHeight=1000\n");
    CZavoModuleScan module(Settings(folder));
    std::string answer = module.ExecuteCommand("scan", "");
    ASSERT_FALSE(answer.empty());
    // The first line fills positions 0 to 75, so its line break is at 76 and 77.
    EXPECT_EQ(answer.substr(76, 2), "\r\n") << "lines of 76 characters";
    scantest::DecodedJpeg jpeg = DecodeAnswer(answer);
    ASSERT_TRUE(jpeg.bOk);
    // Both sides are halved, 1800 x 1000 to 900 x 500, so the page keeps its proportions.
    EXPECT_EQ(jpeg.nWidth, 900);
    EXPECT_EQ(jpeg.nHeight, 500);
}

TEST(ZavoModuleScanTest, FailuresEndWithTheEmptyTextAndTheModuleGoesOn)
{
    // Both scans go to Broken, the first source; the module does not turn to Fine when it fails.
    twaintest::TwainFolder folder("[Virtual:Broken]\nWidth=8\nHeight=8\nFail=transfer\n[Virtual:Fine]\nWidth=8\n");
    CZavoModuleScan module(Settings(folder));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(module.ExecuteCommand("scan", ""), "");
    EXPECT_EQ(module.ExecuteCommand("scan", ""), "");
    // The limit is 10 s for each command, so if even one scan had waited for it, this bound would
    // be passed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "ended by the session's report, not by the time limit";
    EXPECT_EQ(module.ExecuteCommand("listAvailableDevices", ""), "{\"deviceNames\":[\"Broken\", \"Fine\"]}");
}

TEST(ZavoModuleScanTest, ASilentSourceEndsAtTheTimeLimit)
{
    twaintest::TwainFolder folder("[Virtual:Silent]\nWidth=8\nHeight=8\nFail=noimage\n");
    // A short limit, because this scan has to use it up: the source neither delivers a page nor
    // reports an end.
    CZavoModuleScan module(Settings(folder, 300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(module.ExecuteCommand("scan", ""), "");
    const auto took = std::chrono::steady_clock::now() - start;
    // 50 ms below the limit of 300, which leaves room for the coarseness of timers while still
    // proving that the command waited.
    EXPECT_GE(took, std::chrono::milliseconds(250)) << "it waited for the limit";
    EXPECT_LT(took, std::chrono::seconds(5));
    // The next command is answered with its own result.
    EXPECT_EQ(module.ExecuteCommand("listAvailableDevices", ""), "{\"deviceNames\":[\"Silent\"]}");
}

TEST(ZavoModuleScanTest, ConcurrentScansAreBothAnswered)
{
    twaintest::TwainFolder folder("[Virtual:Shared]\nWidth=300\nHeight=200\n");
    CZavoModuleScan module(Settings(folder));
    // The launch policy matters: without it the library may put off a call until get(), and the
    // two scans would not overlap.
    auto first = std::async(std::launch::async, [&] { return module.ExecuteCommand("scan", ""); });
    auto second = std::async(std::launch::async, [&] { return module.ExecuteCommand("scan", ""); });
    // Twenty seconds cover both commands even if they are served one after the other and each
    // takes its full 10 s.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::string a = first.get(), b = second.get();
    // Checked before the comparison, since two empty answers of failed scans would be equal as
    // well.
    EXPECT_TRUE(DecodeAnswer(a).bOk);
    EXPECT_EQ(a, b) << "the same page, each command its own copy";
}

TEST(ZavoModuleScanTest, DestructionEndsTheThreadAndClosesTheManager)
{
    twaintest::TwainFolder folder("[Virtual:Any]\nWidth=8\n");
    // Held by pointer so that the module can be destroyed while the folder is still there to be
    // asked.
    auto module = std::make_unique<CZavoModuleScan>(Settings(folder));
    EXPECT_EQ(module->ExecuteCommand("listAvailableDevices", ""), "{\"deviceNames\":[\"Any\"]}");
    EXPECT_EQ(folder.OpenApplications(), 1u);
    // The count is read right afterwards without waiting, so the destructor must not return before
    // the manager is closed.
    module.reset();
    EXPECT_EQ(folder.OpenApplications(), 0u);
}

// The program's start-up wait for the dialog comes after its endpoint has started; once it
// returns, the dialog has opened the manager.
TEST(ZavoModuleScanTest, FinishStartingReturnsWithTheDialogsManagerOpen)
{
    twaintest::TwainFolder folder("[Virtual:Any]\nWidth=8\n");
    CZavoModuleScan module(Settings(folder));
    // No command is run first, so the open manager can only be due to this call having waited for
    // the dialog.
    module.FinishStarting();
    EXPECT_EQ(folder.OpenApplications(), 1u);
}

struct ProfileCase {
    const char* name;
    const char* ini;
    DWORD dwWaitMs;
    const char* manager;
    // Has a default so that rows which do not set the watchdog can leave it out.
    int nScan32WatchdogMs = 60000;
};

class ScanSettingsTest : public ::testing::TestWithParam<ProfileCase> { };

TEST_P(ScanSettingsTest, ReadFromTheScanSection)
{
    TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the profile reads it.
    std::ofstream(dir.Path() + "/zavo.ini") << GetParam().ini;
    CProfile profile;
    profile.SetPath(dir.Path() + "/zavo.ini");
    ScanModuleSettings settings = ScanModuleSettings::FromProfile(profile);
    EXPECT_EQ(settings.dwWaitMilliseconds, GetParam().dwWaitMs);
    EXPECT_EQ(settings.strManagerPath, GetParam().manager);
    EXPECT_EQ(settings.nScan32WatchdogMilliseconds, GetParam().nScan32WatchdogMs);
}

// Seconds in the file become milliseconds: 5 gives 5000, and a watchdog of 3 gives 3000. A value
// that is zero, too large or not a number is replaced by the default, 180000 or 60000, and not
// moved to the nearest allowed one.
INSTANTIATE_TEST_SUITE_P(
    Profile, ScanSettingsTest,
    ::testing::Values(ProfileCase{"Defaults", "", 180000, ""},
                      ProfileCase{"Given", "[Scan]\nWaitSeconds=5\nTwainManager=/opt/twain/libzavo-twain-dsm.so\n",
                                  5000, "/opt/twain/libzavo-twain-dsm.so"},
                      ProfileCase{"Zero", "[Scan]\nWaitSeconds=0\n", 180000, ""},
                      ProfileCase{"TooLong", "[Scan]\nWaitSeconds=86400\n", 180000, ""},
                      ProfileCase{"NotANumber", "[Scan]\nWaitSeconds=soon\n", 180000, ""},
                      ProfileCase{"Scan32Watchdog", "[Scan]\nScan32WatchdogSeconds=3\n", 180000, "", 3000},
                      ProfileCase{"Scan32WatchdogZero", "[Scan]\nScan32WatchdogSeconds=0\n", 180000, ""},
                      ProfileCase{"Scan32WatchdogTooLong", "[Scan]\nScan32WatchdogSeconds=3601\n", 180000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
