/*
 * Drives a CTwain_32 session, through a subclass that records its callbacks, against a manager
 * library in a folder written for each test. Load writes the sources, loads the manager on the
 * fixture's window and returns the session; AcquireImages then starts a run. Pages and the end of
 * the run arrive only while PumpUntil feeds the thread's messages to the session, so a test has to
 * pump before it looks at the recorded images. The folder also reports what the manager and source
 * saw, which lets the tests check both sides.
 */
#include "modules/scan/Twain32.h"

#include "tests/modules/scan/TwainTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

// The session against the real manager library (a private copy with its own sources), on the
// test's thread, which owns the parent window and pumps its messages.
namespace {

// An upper limit, not a delay: PumpUntil returns as soon as its condition holds, so only a failing
// wait takes this long.
constexpr DWORD kBoundMs = 10000;

class CRecordingSession : public CTwain_32 {
public:
    // Holds a copy of the page's bytes, so that tests can compare pages after the callback has
    // returned.
    struct Image {
        TW_IMAGEINFO info;
        std::vector<unsigned char> dib;
        int nLocksAfter;
    };

    void OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info) override
    {
        // The lock lasts just for the copy. Reading the count after the matching unlock shows
        // whether the session handed the page over with a lock of its own still held; 0 means it
        // did not.
        const auto* p = static_cast<const unsigned char*>(GlobalLock(hImage));
        Image image{info, std::vector<unsigned char>(p, p + GlobalSize(hImage)), 0};
        GlobalUnlock(hImage);
        image.nLocksAfter = GlobalLockCount(hImage);
        images.push_back(std::move(image));
    }
    // A counter rather than a flag, so that a test can notice an end reported twice and can wait
    // for the end of a second run.
    void OnAcquisitionEnded() override { ++nEnded; }

    using CTwain_32::m_bSourceOpen;

    std::vector<Image> images;
    int nEnded = 0;
};

// Members are destroyed in reverse order, so the session goes before the folder that holds its
// manager library.
class Twain32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_wnd.CreateWnd("session parent")); }
    void TearDown() override { m_wnd.DestroyWindow(); }

    // Hands the thread's messages to the session until done() holds or the bound passes.
    bool PumpUntil(CRecordingSession& session, const std::function<bool()>& done, DWORD dwBoundMs = kBoundMs)
    {
        // A steady clock keeps the bound right even if the system time is changed during the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBoundMs);
        for (;;) {
            MSG msg;
            // The queue is emptied before the condition is tested, because the callbacks that make
            // it true run from these messages.
            while (PeekMessage(msg)) {
                EXPECT_FALSE(session.HandleWindowMessage(msg)) << "every message goes on to the window";
                DispatchMessage(msg);
            }
            // Tested before the deadline, so a condition met by the last batch of messages counts
            // even when the time has just run out.
            if (done()) {
                return true;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Leaving here also keeps a negative remainder from being cast to DWORD, where it
            // would become a very long wait.
            if (left.count() <= 0) {
                return false;
            }
            // Wakes for a new message or when the time is up. Either way the loop drains the queue
            // and tests the condition once more before it gives up.
            WaitForSingleObject(GetCurrentThreadQueueWaitable(), static_cast<DWORD>(left.count()));
        }
    }

    // A session with the manager loaded from a folder declaring these sources.
    CRecordingSession& Load(const std::string& ini)
    {
        m_folder = std::make_unique<twaintest::TwainFolder>(ini);
        m_session = std::make_unique<CRecordingSession>();
        m_session->SetManagerPath(m_folder->ManagerPath());
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a reference. A failed load is therefore reported, and the test runs on.
        EXPECT_TRUE(m_session->LoadManager(m_wnd.GetSafeHwnd())) << m_session->GetLoadError();
        return *m_session;
    }

    CWnd m_wnd;
    std::unique_ptr<twaintest::TwainFolder> m_folder;
    std::unique_ptr<CRecordingSession> m_session;
};

TEST_F(Twain32Test, WithoutTheManagerNothingIsCalled)
{
    twaintest::TwainFolder folder("");
    CRecordingSession session;
    session.SetManagerPath(folder.MissingPath());
    EXPECT_FALSE(session.LoadManager(m_wnd.GetSafeHwnd()));
    EXPECT_FALSE(session.IsManagerLoaded());
    EXPECT_NE(session.GetLoadError().find("no-such-manager.so"), std::string::npos) << session.GetLoadError();
    // Listing and acquiring stay callable without a manager: the list is left empty, and the
    // acquisition fails with an ordinary return code.
    std::vector<std::string> names;
    session.ListSourceNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(session.AcquireImages(-1));
    EXPECT_EQ(session.GetLastReturnCode(), TWRC_FAILURE);
}

TEST_F(Twain32Test, LoadingNeedsAWindow)
{
    twaintest::TwainFolder folder("");
    CRecordingSession session;
    // The library path is a good one here, so the refusals below come from the window handle
    // alone.
    session.SetManagerPath(folder.ManagerPath());
    EXPECT_FALSE(session.LoadManager(HWND_NONE));
    EXPECT_FALSE(session.LoadManager(0xDEAD));
    EXPECT_FALSE(session.IsManagerLoaded());
}

TEST_F(Twain32Test, PresentsTheApplicationsIdentity)
{
    CRecordingSession& session = Load("");
    const TW_IDENTITY& id = session.GetAppIdentity();
    // Load has already opened the manager, so the identifier is set without any further call.
    EXPECT_NE(id.Id, 0u) << "assigned by the manager when it opened";
    EXPECT_EQ(id.Version.MajorNum, 3);
    EXPECT_EQ(id.Version.MinorNum, 5);
    EXPECT_EQ(id.Version.Language, TWLG_USA);
    EXPECT_EQ(id.Version.Country, TWCY_USA);
    EXPECT_STREQ(id.Version.Info, "3.5");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 10);
    EXPECT_EQ(TW_UINT32{id.SupportedGroups}, 3u);  // a copy: the packed field is not 4-byte aligned
    EXPECT_STREQ(id.Manufacturer, "Ledgro");
    EXPECT_STREQ(id.ProductFamily, "Generic");
    EXPECT_STREQ(id.ProductName, "Zavo Twain Test");
    EXPECT_TRUE(session.IsManagerOpen());
}

TEST_F(Twain32Test, ListsTheSourcesInTheManagersOrder)
{
    CRecordingSession& session = Load("[Virtual:One]\nWidth=8\n[Virtual:Two]\nWidth=8\n[Virtual:Three]\nWidth=8\n");
    std::vector<std::string> names{"kept"};
    session.ListSourceNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "One", "Two", "Three"})) << "appended, never emptied";
    // The walk through the sources ends with this code, so here it marks a complete list and not a
    // failure.
    EXPECT_EQ(session.GetLastReturnCode(), TWRC_ENDOFLIST);
}

TEST_F(Twain32Test, AcquiresOnePageAndClosesTheSourceAfterwards)
{
    CRecordingSession& session = Load("[Virtual:Flatbed]\nWidth=33\nHeight=20\n");
    ASSERT_TRUE(session.AcquireImages(-1));
    EXPECT_TRUE(session.IsSourceEnabled());
    EXPECT_EQ(session.GetTransferCount(), -1);
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 0; }));
    ASSERT_EQ(session.images.size(), 1u);
    const auto& image = session.images[0];
    EXPECT_EQ(image.info.ImageWidth, 33);
    EXPECT_EQ(image.info.BitsPerPixel, 24);
    // 33 pixels of 24 bits take 99 bytes, padded to 100 because DIB rows are multiples of 4.
    // Twenty rows and the 40-byte header make 2040 bytes, with no colour table at this depth.
    EXPECT_EQ(image.dib.size(), 40u + 100 * 20) << "a packed DIB with 100-byte rows";
    EXPECT_EQ(image.nLocksAfter, 0);
    EXPECT_EQ(session.nEnded, 1);
    EXPECT_FALSE(session.IsSourceOpen()) << "closed so that the next acquisition can start";

    ASSERT_TRUE(session.AcquireImages(-1));
    // The counters run on from the first acquisition, so the second one is over when nEnded
    // reaches 2, with two images in total.
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 1; }));
    EXPECT_EQ(session.images.size(), 2u);
}

TEST_F(Twain32Test, AFeederHandsOverEveryPageInOneRun)
{
    CRecordingSession& session = Load("[Virtual:Feeder]\nWidth=8\nHeight=8\nPages=2\n");
    ASSERT_TRUE(session.AcquireImages(-1));
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 0; }));
    EXPECT_EQ(session.images.size(), 2u);
    EXPECT_NE(session.images[0].dib, session.images[1].dib) << "each page has its own marker";
}

TEST_F(Twain32Test, ACountAnsweredWithCheckStatusIsSetBackAsUnsigned)
{
    CRecordingSession& session = Load("[Virtual:Picky]\nWidth=8\nHeight=8\nPages=3\nRefuseAnyCount=1\n");
    ASSERT_TRUE(session.AcquireImages(-1));
    // The session asked for -1, the source refused it, and the count in force is now the source's
    // 3. This is settled inside AcquireImages, before any message is pumped.
    EXPECT_EQ(session.GetTransferCount(), 3);
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 0; }));
    EXPECT_EQ(session.images.size(), 3u);
}

// nImages is what the session must deliver and also what the source must have scanned.
// FeederOneOfThree, for example, has three pages ready, is asked for one and must stop after one.
struct CountCase {
    const char* name;
    const char* ini;
    int nAsked;
    std::size_t nImages;
};

class Twain32CountTest : public Twain32Test, public ::testing::WithParamInterface<CountCase> { };

TEST_P(Twain32CountTest, TakesNoMorePagesThanItAskedForAndClosesTheSource)
{
    CRecordingSession& session = Load(GetParam().ini);
    ASSERT_TRUE(session.AcquireImages(GetParam().nAsked));
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 0; }));
    EXPECT_EQ(session.images.size(), GetParam().nImages);
    // Counted on the source's side: a page that was scanned and then dropped by the session would
    // not show in images, but would here.
    EXPECT_EQ(m_folder->Transfers(), GetParam().nImages) << "the source scanned no further page";
    EXPECT_EQ(session.nEnded, 1);
    EXPECT_FALSE(session.IsSourceOpen());
    EXPECT_TRUE(session.AcquireImages(1)) << "the source opens again";
}

// "Endless": a source that ignores the count and reports an unknown number pending after every page.
INSTANTIATE_TEST_SUITE_P(
    Count, Twain32CountTest,
    ::testing::Values(CountCase{"FeederOneOfThree", "[Virtual:F]\nWidth=8\nHeight=8\nPages=3\n", 1, 1},
                      CountCase{"EndlessOne", "[Virtual:E]\nWidth=8\nHeight=8\nEndless=1\n", 1, 1},
                      CountCase{"EndlessThree", "[Virtual:E]\nWidth=8\nHeight=8\nEndless=1\n", 3, 3},
                      CountCase{"RefusingFeederTwo", "[Virtual:P]\nWidth=8\nHeight=8\nPages=3\nRefuseAnyCount=1\n", 2,
                                2}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    const char* fail;
    bool bAcquires;  // AcquireImages reports a started acquisition
};

class Twain32EndTest : public Twain32Test, public ::testing::WithParamInterface<EndCase> { };

// Failures come in two kinds. With "open" and "enable" AcquireImages itself returns false and the
// reason is in the condition code; with "transfer", "cancel" and "close" it returns true, and the
// end comes later through the messages, without an image.
TEST_P(Twain32EndTest, AnAcquisitionWithoutImageEndsAndFreesTheSource)
{
    CRecordingSession& session =
        Load(std::string("[Virtual:Trouble]\nWidth=8\nHeight=8\nFail=") + GetParam().fail + "\n");
    ASSERT_EQ(session.AcquireImages(-1), GetParam().bAcquires);
    if (!GetParam().bAcquires) {
        EXPECT_NE(session.GetLastStatus().ConditionCode, TWCC_SUCCESS);
        return;
    }
    ASSERT_TRUE(PumpUntil(session, [&] { return session.nEnded > 0; }));
    EXPECT_TRUE(session.images.empty());
    EXPECT_FALSE(session.IsSourceOpen());
    // The source opens again for the next acquisition.
    EXPECT_TRUE(session.AcquireImages(-1));
}

INSTANTIATE_TEST_SUITE_P(Fail, Twain32EndTest,
                         ::testing::Values(EndCase{"transfer", "transfer", true}, EndCase{"cancel", "cancel", true},
                                           EndCase{"close", "close", true}, EndCase{"open", "open", false},
                                           EndCase{"enable", "enable", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Twain32Test, ASilentSourceStaysEnabledAndRefusesASecondAcquisition)
{
    CRecordingSession& session = Load("[Virtual:Silent]\nWidth=8\nHeight=8\nFail=noimage\n");
    ASSERT_TRUE(session.AcquireImages(-1));
    // This wait is expected to run out, so it takes its whole bound on every run; hence 100 ms
    // instead of the default.
    EXPECT_FALSE(PumpUntil(
        session, [&] { return session.nEnded > 0; }, 100));
    EXPECT_TRUE(session.IsSourceEnabled());
    // The first acquisition is still running, so a second is refused and leaves the enabled source
    // as it is.
    EXPECT_FALSE(session.AcquireImages(-1));
    // A message the source does not claim triggers nothing.
    MSG other{m_wnd.GetSafeHwnd(), WM_COMMAND, 40010, 0};
    EXPECT_FALSE(session.HandleWindowMessage(other));
    EXPECT_EQ(session.GetLastReturnCode(), TWRC_NOTDSEVENT);
    EXPECT_EQ(session.nEnded, 0);
}

TEST_F(Twain32Test, UnloadingClosesSourceAndManager)
{
    // A source that never delivers keeps the acquisition open, so the unload meets a source that
    // is still enabled.
    CRecordingSession& session = Load("[Virtual:Silent]\nWidth=8\nHeight=8\nFail=noimage\n");
    ASSERT_TRUE(session.AcquireImages(-1));
    EXPECT_EQ(m_folder->OpenApplications(), 1u);
    session.UnloadManager();
    EXPECT_FALSE(session.IsManagerLoaded());
    EXPECT_FALSE(session.IsSourceEnabled());
    EXPECT_EQ(m_folder->OpenApplications(), 0u) << "closed although a source was still enabled";
}

}  // namespace
