/*
 * Drives the SANE data source against SANE's test backend, first through the source manager as an
 * application would, then directly to watch the helper process. Scanning happens in that helper,
 * and the source reports from its own thread through events the fake host collects, so a test
 * waits for an event before it transfers. A page goes through opening manager and source,
 * enabling, the ready event, the transfer, its end or a reset, disabling and closing. Many tests
 * make the helper hang or the device fail, and check the time bounds, conditions and log notes
 * that follow.
 */
#include "twain/sane/posix/SaneSource.h"

#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"
#include "tests/twain/TwainTestHost.h"
#include "twain/posix/SourceManager.h"
#include "tests/support/SanitizerTimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace twaintest;
using sanetest::PagePixels;
using sanetest::TestBackend;

namespace {

// Only the limit for a wait that would otherwise fail, chosen far above the watchdog times the
// tests set, so that a slow machine does not turn into a failure.
constexpr int kEventBoundMs = 20000;

struct DibHeader {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    int nBitCount = 0;
};

// Reads width, height and bit count at their places in the 40-byte bitmap header. A block too
// short for a header gives zeros, so the comparison after it fails and nothing is read outside the
// block.
DibHeader ReadHeader(const std::vector<std::uint8_t>& dib)
{
    DibHeader h;
    if (dib.size() >= 40) {
        std::memcpy(&h.nWidth, dib.data() + 4, 4);
        std::memcpy(&h.nHeight, dib.data() + 8, 4);
        h.nBitCount = dib[14];
    }
    return h;
}

// The manager with the test backend and one application session.
class SaneManagerTest : public ::testing::Test {
protected:
    // The fake host is one object shared by the tests; events or log lines left by an earlier test
    // would otherwise be counted in this one.
    void SetUp() override { FakeHost::Get().Reset(); }

    // Builds the surroundings from the bottom up: backend, ini file, manager, session. Call it
    // once in a test: the reference belongs to the fixture, and a second call would destroy the
    // session it refers to.
    AppSession& Start(const std::string& strIni, const std::string& strTestConf = "")
    {
        m_backend = std::make_unique<TestBackend>(strTestConf);
        WriteFile(m_dir.Path() + "/zavo-twain.ini", strIni);
        m_manager = std::make_unique<CSourceManager>(m_dir.Path() + "/zavo-twain.ini");
        // The session reaches the manager only through this function, which looks m_manager up at
        // each call.
        m_session = std::make_unique<AppSession>(
            [this](TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                return m_manager->Entry(o, d, dg, dat, msg, data);
            });
        return *m_session;
    }

    // The source reports from its own thread; the fake host can only be looked at.
    TW_UINT16 WaitForEvent(AppSession& s)
    {
        std::vector<Posted> posted;
        // Taking the posted events removes them from the host, so the batch that ends the wait is
        // kept in posted for use below.
        bool bCame = WaitUntil(kEventBoundMs, [&] {
            posted = FakeHost::Get().TakePosted();
            return !posted.empty();
        });
        EXPECT_TRUE(bCame) << "the source reported nothing";
        // The expectation above only records the failure; without this return, posted[0] would be
        // read from an empty list.
        if (!bCame) {
            return MSG_NULL;
        }
        EXPECT_EQ(posted.size(), 1u);
        TW_UINT16 twMessage = MSG_NULL;
        // The event is passed on as an application's message loop would do it. TWRC_DSEVENT says
        // that it belonged to the source, and only then does twMessage carry the source's message.
        EXPECT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
        return twMessage;
    }

    // Opens the default source and enables it; true once it is ready to transfer.
    bool Acquire(AppSession& s)
    {
        // The steps depend on each other, and the first that fails ends the chain. The count is
        // set between opening and enabling because TWAIN negotiates capabilities while the source
        // is open but not yet enabled; -1 sets no limit on the pages.
        if (s.OpenSource() != TWRC_SUCCESS || s.SetCount(-1) != TWRC_SUCCESS || s.Enable() != TWRC_SUCCESS) {
            return false;
        }
        return WaitForEvent(s) == MSG_XFERREADY;
    }

    // Goes back in the order TWAIN requires, disabling before closing. Both are expectations and
    // not assertions, so closing is still tried when disabling fails. The manager stays open, and
    // a test can acquire again.
    void Finish(AppSession& s)
    {
        EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
        EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    }

    std::string DefaultName(AppSession& s)
    {
        TW_IDENTITY id{};
        EXPECT_EQ(s.Manager(DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
        return id.ProductName;
    }

    // Members are destroyed from the last to the first: the session goes before the manager its
    // calls lead to, then the folder with the ini file, and the backend last.
    std::unique_ptr<TestBackend> m_backend;
    TempDir m_dir;
    std::unique_ptr<CSourceManager> m_manager;
    std::unique_ptr<AppSession> m_session;
};

// Both devices have the same vendor and model, so the SANE name in brackets is what tells them
// apart. With a single device it is left out, as a test below checks.
const char kTester0[] = "Noname frontend-tester [test:0]";
const char kTester1[] = "Noname frontend-tester [test:1]";

TEST_F(SaneManagerTest, ListsTheTestDevicesByProductNameBeforeTheVirtualScanners)
{
    AppSession& s = Start("[Virtual:Demo]\nWidth=8\nHeight=8\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{kTester0, kTester1, "Demo"}));
    // The ini file names no default here, and the first SANE device is it, ahead of the virtual
    // scanner.
    EXPECT_EQ(DefaultName(s), kTester0);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

TEST_F(SaneManagerTest, SaneOffLeavesOnlyTheVirtualScanners)
{
    AppSession& s = Start("[Sources]\nSane=off\n[Virtual:Demo]\nWidth=8\nHeight=8\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{"Demo"}));
}

TEST_F(SaneManagerTest, OneDeviceIsNamedWithoutItsSaneName)
{
    AppSession& s = Start("", "number_of_devices 1\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{"Noname frontend-tester"}));
}

TEST_F(SaneManagerTest, SaneDefaultDeviceChoosesTheDefaultUnlessTheFileNamesOne)
{
    AppSession& s = Start("[Virtual:Demo]\nWidth=8\nHeight=8\n");
    setenv("SANE_DEFAULT_DEVICE", "test:1", 1);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(DefaultName(s), kTester1);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);

    // The environment still names test:1, so this shows that the file's choice wins. The same
    // manager object must read the file again when it is opened a second time.
    WriteFile(m_dir.Path() + "/zavo-twain.ini", "[Sources]\nDefault=Demo\n[Virtual:Demo]\nWidth=8\nHeight=8\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(DefaultName(s), "Demo");
}

// A configuration for the test backend and the image it must lead to. Bit count and pixel type are
// compared with the announced image information, and bit count and size with the delivered block.
struct ModeCase {
    const char* pszName;
    const char* pszTestConf;
    int nBitCount;
    TW_INT16 nPixelType;
    int nWidth;  // -1: not checked
    int nHeight;  // -1: not checked
};

class SaneModeTest : public SaneManagerTest, public ::testing::WithParamInterface<ModeCase> { };

TEST_P(SaneModeTest, DeliversThePageAsTheDibOfItsMode)
{
    const ModeCase& c = GetParam();
    AppSession& s = Start("", c.pszTestConf);
    setenv("SANE_DEFAULT_DEVICE", "test:0", 1);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_TRUE(Acquire(s));
    TW_IMAGEINFO info{};
    // Asked before the transfer, as an application does to prepare for the image; the numbers are
    // compared further down with the block that really comes.
    ASSERT_EQ(s.ImageInfo(info), TWRC_SUCCESS);
    EXPECT_EQ(info.BitsPerPixel, c.nBitCount);
    EXPECT_EQ(info.PixelType, c.nPixelType);
    std::vector<std::uint8_t> dib;
    ASSERT_EQ(s.Transfer(dib), TWRC_XFERDONE);
    DibHeader h = ReadHeader(dib);
    EXPECT_EQ(h.nBitCount, c.nBitCount);
    EXPECT_EQ(info.ImageWidth, h.nWidth);
    EXPECT_EQ(info.ImageLength, h.nHeight);
    if (c.nWidth >= 0) {
        EXPECT_EQ(h.nWidth, c.nWidth);
    }
    if (c.nHeight >= 0) {
        EXPECT_EQ(h.nHeight, c.nHeight);
    }
    EXPECT_GT(h.nHeight, 0);
    // Starts at 1, so that the 0 expected below must have been written by the call.
    TW_UINT16 nCount = 1;
    ASSERT_EQ(s.EndTransfer(nCount), TWRC_SUCCESS);
    EXPECT_EQ(nCount, 0) << "a flatbed delivers one page";
    Finish(s);
    // No image block allocated through the host may be left once the source is closed.
    EXPECT_EQ(FakeHost::Get().LiveBlocks(), 0);
}

const int kW50 = PagePixels(80, 50);
const int kH50 = PagePixels(100, 50);

// Samples of 16 bits still arrive as 24-bit colour, and the three passes as one image. The hand
// scanner does not announce its number of lines, so its height is only required to be above zero.
INSTANTIATE_TEST_SUITE_P(Modes, SaneModeTest,
                         ::testing::Values(ModeCase{"Colour", "mode Color\n", 24, TWPT_RGB, kW50, kH50},
                                           ModeCase{"Grey", "mode Gray\n", 8, TWPT_GRAY, kW50, kH50},
                                           ModeCase{"LineArt", "mode Gray\ndepth 1\n", 1, TWPT_BW, kW50, kH50},
                                           ModeCase{"Colour16", "mode Color\ndepth 16\n", 24, TWPT_RGB, kW50, kH50},
                                           ModeCase{"ThreePass", "mode Color\nthree-pass true\nthree-pass-order GBR\n",
                                                    24, TWPT_RGB, kW50, kH50},
                                           ModeCase{"HandScannerWithoutLineCount", "mode Gray\nhand-scanner true\n", 8,
                                                    TWPT_GRAY, PagePixels(110, 50), -1},
                                           ModeCase{"At150Dpi", "mode Color\nresolution 150\n", 24, TWPT_RGB,
                                                    PagePixels(80, 150), PagePixels(100, 150)}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SaneManagerTest, FeederDeliversOnePagePerDocumentUntilItIsEmpty)
{
    // The section name carries the SANE device name, so the option applies to test:0 alone.
    AppSession& s = Start("[Sane:test:0]\nsource=Automatic Document Feeder\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_TRUE(Acquire(s));
    int nPages = 0;
    TW_UINT16 nCount = 0;
    // The first page is ready before the loop. After that a count other than 0 from EndTransfer
    // means that another page can be transferred at once, without enabling again or waiting for an
    // event. The limit of 20 stops the loop if the feeder never runs empty.
    do {
        std::vector<std::uint8_t> dib;
        ASSERT_EQ(s.Transfer(dib), TWRC_XFERDONE) << nPages;
        EXPECT_EQ(ReadHeader(dib).nWidth, kW50);
        ++nPages;
        ASSERT_EQ(s.EndTransfer(nCount), TWRC_SUCCESS);
    } while (nCount != 0 && nPages < 20);
    EXPECT_EQ(nPages, 10) << "the test backend's feeder holds ten documents";
    Finish(s);
}

TEST_F(SaneManagerTest, ReadErrorFailsTheTransferAndTheSourceStillCloses)
{
    // After a simulated error the test backend may never return from its cancel: closing is
    // bounded by the watchdog.
    AppSession& s = Start("[Sane]\nWatchdogSeconds=1\n", "read-status-code \"SANE_STATUS_IO_ERROR\"\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_TRUE(Acquire(s));
    std::vector<std::uint8_t> dib;
    // The page was announced as ready although it could not be read: the error reaches the
    // application here, not when it enables the source.
    EXPECT_EQ(s.Transfer(dib), TWRC_FAILURE);
    EXPECT_TRUE(dib.empty());
    TW_UINT16 nCount = 1;
    // Drops whatever is still pending, in place of EndTransfer, so that the source can be disabled
    // after a failed page.
    EXPECT_EQ(s.Reset(nCount), TWRC_SUCCESS);
    EXPECT_EQ(nCount, 0);
    Finish(s);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

TEST_F(SaneManagerTest, HangingHelperIsEndedByTheWatchdogAndTheNextAcquisitionWorks)
{
    AppSession& s = Start("[Sane]\nWatchdogSeconds=0.5\nTestHang=start\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_TRUE(Acquire(s)) << "the failed page is still reported";
    std::vector<std::uint8_t> dib;
    EXPECT_EQ(s.Transfer(dib), TWRC_FAILURE);
    TW_UINT16 nCount = 1;
    EXPECT_EQ(s.Reset(nCount), TWRC_SUCCESS);
    Finish(s);

    // The ini file still says TestHang=start, so this acquisition relies on the hang striking only
    // the first helper.
    ASSERT_TRUE(Acquire(s));
    EXPECT_EQ(s.Transfer(dib), TWRC_XFERDONE);
    EXPECT_EQ(ReadHeader(dib).nWidth, kW50);
    ASSERT_EQ(s.EndTransfer(nCount), TWRC_SUCCESS);
    Finish(s);
}

// The source's notes go to the application's log, each once an episode: the page's watchdog
// ending a silent helper, and the fresh helper that takes its place at the next acquisition.
TEST_F(SaneManagerTest, TheSourcesNotesGoToTheApplicationsLogOnceAnEpisode)
{
    AppSession& s = Start("[Sane]\nWatchdogSeconds=0.5\nTestHang=start\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_TRUE(Acquire(s));
    std::vector<std::uint8_t> dib;
    EXPECT_EQ(s.Transfer(dib), TWRC_FAILURE);
    TW_UINT16 nCount = 1;
    EXPECT_EQ(s.Reset(nCount), TWRC_SUCCESS);
    EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    // The source is only disabled and enabled again, never closed in between. It therefore has to
    // find out by itself that its helper is gone and start another, which leads to the second
    // note.
    ASSERT_EQ(s.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(WaitForEvent(s), MSG_XFERREADY);
    EXPECT_EQ(s.Transfer(dib), TWRC_XFERDONE);
    ASSERT_EQ(s.EndTransfer(nCount), TWRC_SUCCESS);
    Finish(s);
    // Compares the whole log after closing: the order of the notes counts, and neither a
    // repetition nor a note from the closing is allowed. The 500 ms are the WatchdogSeconds=0.5
    // from above.
    EXPECT_EQ(
        FakeHost::Get().Logged(),
        (std::vector<std::string>{"SANE device test:0: the SANE helper made no progress within 500 ms and was ended",
                                  "SANE device test:0: its SANE helper had ended; a fresh one took its place"}));
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

// A listing stuck in its driver before any listing completed: the manager answers what it knows
// (no SANE device) within 2 s, its opening and the listing after it together, and says so once in
// the application's log.
TEST_F(SaneManagerTest, AFirstListingThatDoesNotAnswerListsNoSaneDeviceWithinTwoSecondsAndIsLoggedOnce)
{
    AppSession& s = Start("[Sane]\nTestHang=list\n[Virtual:Demo]\nWidth=8\nHeight=8\n");
    // Taken before the manager opens, because the two seconds cover opening and listing together.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{"Demo"}));
    // The manager gives up on the listing after 1500 ms. If opening and listing each waited that
    // long, 3000 ms would pass and the test would fail. The limit is stretched for sanitizer
    // builds, which run slower.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2) * testsupport::kSanitizerTimeScale);
    const std::vector<std::string> logged = FakeHost::Get().Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "SANE's listing did not answer within 1500 ms: a device or its driver is not answering; no "
                         "SANE device is listed until the listing completes");
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

// An application that asks again hears at once that a device silent at its opening is still
// opening, and so does it while listings come and go (the source being opened is kept); once the
// opening's bound has passed, it hears why the opening failed.
TEST_F(SaneManagerTest, ADeviceSilentAtItsOpeningIsStillOpeningUntilItsBoundAndThenDidNotAnswer)
{
    AppSession& s = Start("[Sane]\nOpenWatchdogSeconds=1.5\nTestHang=open\n");
    s.SetHostOptions(TWHB_DEFEROPEN);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    // The first request already comes back while the device is silent; the condition, and not the
    // return code, says that it is still opening.
    ASSERT_EQ(s.OpenSource(kTester0), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_ZAVO_OPENING);
    // Starts as still opening, so that a wait that runs out fails the comparison after it.
    TW_UINT16 twCondition = TWCC_ZAVO_OPENING;
    // Each round lists first and opens second, because the condition read afterwards belongs to
    // the latest call. The wait ends when the source opens or when the condition is anything other
    // than still opening; an unexpected success is kept as TWCC_SUCCESS and fails the comparison.
    EXPECT_TRUE(WaitUntil(kEventBoundMs, [&] {
        EXPECT_EQ(s.ListNames(), (std::vector<std::string>{kTester0, kTester1}));
        if (s.OpenSource(kTester0) == TWRC_SUCCESS) {
            twCondition = TWCC_SUCCESS;
            return true;
        }
        twCondition = s.ManagerCondition();
        return twCondition != TWCC_ZAVO_OPENING;
    }));
    EXPECT_EQ(twCondition, TWCC_CHECKDEVICEONLINE);
    // The device's next opening has a helper that answers.
    EXPECT_TRUE(WaitUntil(kEventBoundMs, [&] { return s.OpenSource(kTester0) == TWRC_SUCCESS; }));
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

// Without TWHB_DEFEROPEN the opening is waited for, as any application expects.
TEST_F(SaneManagerTest, AnApplicationThatDoesNotAskAgainWaitsForTheOpening)
{
    AppSession& s = Start("[Sane]\nOpenWatchdogSeconds=0.5\nTestHang=open\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    // One call covers the whole wait: it returns after the half-second bound with the final
    // reason, and TWCC_ZAVO_OPENING is not seen.
    EXPECT_EQ(s.OpenSource(kTester0), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

// The source alone, for what the manager does not show: the helper process itself.
class RecordingEvents : public IDataSourceEvents {
public:
    void TransferReady() override
    {
        // Called on the source's thread while the test waits on its own, so the counter is changed
        // under the lock that the waiting side holds when it looks.
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nReady;
        m_changed.notify_all();
    }
    void CloseRequest() override { }
    CImageBlock AllocateImage(std::size_t nBytes) override { return CImageBlock(FakeHost::Get().Binding(), nBytes); }
    bool WaitReady()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The counter is the condition and never goes down, so a report that came before the wait
        // began is not missed.
        return m_changed.wait_for(lock, std::chrono::milliseconds(kEventBoundMs), [this] { return m_nReady > 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nReady = 0;
};

// Settings for a source on test:0. The page's watchdog and the bound for closing get the same
// value, while the bound for opening keeps its default unless a test sets it. strHang names the
// step at which the helper falls silent.
SaneSourceConfig TestDeviceConfig(int nWatchdogMs, const std::string& strHang)
{
    SaneSourceConfig config;
    config.strProductName = "Noname frontend-tester";
    config.strDeviceName = "test:0";
    config.helper.strHelperPath = BinDir() + "/zavo-sane-helper";
    config.helper.nWatchdogMs = nWatchdogMs;
    config.helper.nCloseMs = nWatchdogMs;
    config.helper.strTestHang = strHang;
    return config;
}

// An ended process keeps its entry under /proc until its parent has reaped it, so false means both
// ended and reaped.
bool ProcessExists(int pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(SaneSourceTest, WatchdogKillsAndReapsTheSilentHelper)
{
    TestBackend backend;
    CSaneSource source(TestDeviceConfig(300, "start"));
    TW_UINT16 nCondition = 0;
    ASSERT_TRUE(source.Open(nCondition));
    // Kept now, because the source reports -1 once the helper is gone.
    const int pid = source.GetHelperPid();
    ASSERT_GT(pid, 0);
    RecordingEvents events;
    ASSERT_TRUE(source.Enable(events, -1, nCondition));
    // Readiness is reported for the failed page too; only the transfer tells that there is no
    // image.
    ASSERT_TRUE(events.WaitReady());
    CImageBlock dib;
    // The page fails as one the device did not answer for (the page's user reads those words).
    EXPECT_EQ(source.TransferImage(dib), TransferResult::NoAnswer);
    EXPECT_FALSE(ProcessExists(pid)) << "killed and reaped, no zombie left";
    EXPECT_EQ(source.GetHelperPid(), -1);
    // The source was given a reference to events, which is destroyed before it, so reporting is
    // brought to an end here while events still exists.
    source.Disable();
    source.Close();
}

TEST(SaneSourceTest, ClosingEndsTheHelperProcess)
{
    TestBackend backend;
    CSaneSource source(TestDeviceConfig(5000, ""));
    TW_UINT16 nCondition = 0;
    ASSERT_TRUE(source.Open(nCondition));
    const int pid = source.GetHelperPid();
    ASSERT_GT(pid, 0);
    source.Close();
    // Checked without waiting: Close may return only after the helper has ended and been reaped.
    EXPECT_FALSE(ProcessExists(pid));
}

TEST(SaneSourceTest, UnknownDeviceDoesNotOpen)
{
    TestBackend backend;
    SaneSourceConfig config = TestDeviceConfig(5000, "");
    // The backend offers test:0 and test:1, so this name is well formed but belongs to no device.
    config.strDeviceName = "test:7";
    CSaneSource source(config);
    TW_UINT16 nCondition = 0;
    EXPECT_FALSE(source.Open(nCondition));
    EXPECT_EQ(nCondition, TWCC_OPERATIONERROR);
}

// The same note again, before the device has worked again, is the same episode.
TEST(SaneSourceTest, TheSameFailureTwiceIsNotedOnce)
{
    TestBackend backend;
    SaneSourceConfig config = TestDeviceConfig(5000, "");
    config.strDeviceName = "test:7";
    CSaneSource source(config);
    // This test has no fixture to reset the host, and log lines from earlier tests would spoil the
    // count below.
    FakeHost::Get().Reset();
    // Connected before the first opening, so that its failure is noted at all.
    source.SetNoteSink(FakeHost::Get().Binding().Log);
    TW_UINT16 nCondition = 0;
    EXPECT_FALSE(source.Open(nCondition));
    EXPECT_FALSE(source.Open(nCondition));
    const std::vector<std::string> logged = FakeHost::Get().Logged();
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 asks whether the text starts this way; the reason that follows is left
    // open.
    EXPECT_EQ(logged[0].rfind("SANE device test:7: opening test:7 failed: ", 0), 0u) << logged[0];
}

// An opening that fails says why in the page's terms: a device SANE does not know is a plain
// failure, one that does not answer before it moves (its opening, or reading its options) is given
// up on within the opening's bound, not the page's, and one in use elsewhere is busy.
struct OpeningCase {
    const char* pszName;
    const char* pszHelper;
    const char* pszDevice;
    const char* pszHang;
    TW_UINT16 twCondition;
};

class SaneOpeningTest : public ::testing::TestWithParam<OpeningCase> { };

TEST_P(SaneOpeningTest, AFailedOpeningGivesTheConditionThatSaysWhy)
{
    TestBackend backend;
    // The page's watchdog is a full minute while opening gets 300 ms, so the five-second check
    // below passes only if the opening's own bound is used. The call also sets the closing bound
    // to a minute, which is why nCloseMs is lowered again below; getting rid of a silent helper
    // could otherwise take that long.
    SaneSourceConfig config = TestDeviceConfig(60000, GetParam().pszHang);
    config.strDeviceName = GetParam().pszDevice;
    config.helper.strHelperPath = BinDir() + "/" + GetParam().pszHelper;
    config.helper.nOpenWatchdogMs = 300;
    config.helper.nCloseMs = 300;
    CSaneSource source(config);
    TW_UINT16 nCondition = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(source.Open(nCondition));
    EXPECT_EQ(nCondition, GetParam().twCondition);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(source.GetHelperPid(), -1) << "no helper is left behind";
}

// Two cases hang at different steps, opening the device and describing its options, and must give
// the same condition. The busy case uses a different helper program in place of a hang.
INSTANTIATE_TEST_SUITE_P(
    Failures, SaneOpeningTest,
    ::testing::Values(OpeningCase{"UnknownDevice", "zavo-sane-helper", "test:7", "", TWCC_OPERATIONERROR},
                      OpeningCase{"SilentAtOpening", "zavo-sane-helper", "test:0", "open", TWCC_CHECKDEVICEONLINE},
                      OpeningCase{"SilentAtItsOptions", "zavo-sane-helper", "test:0", "describe",
                                  TWCC_CHECKDEVICEONLINE},
                      OpeningCase{"InUseElsewhere", "zavo-busy-sane-helper", "test:0", "", TWCC_MAXCONNECTIONS}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
