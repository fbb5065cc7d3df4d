/*
 * Runs a real CScanDlgThread against a temporary folder of virtual TWAIN sources and checks what
 * its dialog reports. Start must come first in a test, because it fills the dialog pointer and
 * window handle that the commands go through. Commands then take one of two paths: a bare
 * PostMessage followed by WaitForCompletion and the dialog's getters, or Run, which ties the
 * result to a ticket. TearDown quits the thread and waits for its end, so that it does not run on
 * into the next test.
 */
#include "modules/scan/ScanDlgThread.h"

#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UiBackend.h"
#include "tests/modules/scan/TwainTestFolder.h"

#include <gtest/gtest.h>

// The scan dialog on its own user-interface thread, driven as the scan module drives it: posted
// commands, the completion event, and the results read from another thread.
namespace {

// A ceiling, not a delay: waits return as soon as they are signalled, so the full ten seconds pass
// just when something hangs.
constexpr DWORD kBoundMs = 10000;

class ScanDlgThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new backend for each test starts with no recorded boxes. It has to be in place before
        // Start, since the dialog thread may show a box while it comes up.
        SetUiBackend(std::make_unique<CHeadlessBackend>());
        m_pBackend = dynamic_cast<CHeadlessBackend*>(&GetUiBackend());
    }

    void TearDown() override
    {
        // HWND_NONE means there is no window to quit: Start did not get one, or the test has
        // already ended the thread itself.
        if (m_hWnd != HWND_NONE) {
            PostMessage(m_hWnd, WM_QUIT, 0, 0);
        }
        if (m_pSlot) {
            EXPECT_TRUE(m_pSlot->WaitForEnd(kBoundMs));
        }
    }

    // Starts the thread with the manager at path and waits for its dialog.
    void Start(const std::string& strManagerPath)
    {
        m_pSlot = std::make_shared<CScanDialogSlot>();
        // No pointer to the thread is kept; from here on the fixture follows it through the slot
        // alone.
        auto* pThread = new CScanDlgThread(m_pSlot, strManagerPath);
        ASSERT_TRUE(pThread->CreateThread());
        // Also fills m_hWnd, the handle that later commands and TearDown post to.
        m_pDialog = m_pSlot->WaitForDialog(kBoundMs, m_hWnd);
        ASSERT_TRUE(m_pDialog);
    }
    void Start(const twaintest::TwainFolder& folder) { Start(folder.ManagerPath()); }

    // Posts a command with a ticket and waits for its own result.
    ScanCommandResult Run(UINT nID, DWORD dwBoundMs = kBoundMs)
    {
        unsigned nTicket = m_pDialog->PostCommand(m_hWnd, nID);
        // EXPECT, not ASSERT: GoogleTest's fatal assertions need a function returning void. After
        // a timeout TakeResult is therefore still called.
        EXPECT_NE(nTicket, 0u);
        EXPECT_TRUE(m_pDialog->WaitForResult(nTicket, dwBoundMs));
        return m_pDialog->TakeResult(nTicket);
    }

    CHeadlessBackend* m_pBackend = nullptr;
    std::shared_ptr<CScanDialogSlot> m_pSlot;
    // Shared ownership keeps the dialog object readable after its thread has ended, which the quit
    // test relies on.
    std::shared_ptr<CScanImgDlg> m_pDialog;
    HWND m_hWnd = HWND_NONE;
};

TEST_F(ScanDlgThreadTest, SelectSourceTwiceYieldsTheSameList)
{
    twaintest::TwainFolder folder("[Virtual:First]\nWidth=8\n[Virtual:Second]\nWidth=8\n");
    Start(folder);
    // The second round tells a replaced list from an appended one, which would hold four names.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PostMessage(m_hWnd, WM_COMMAND, ID_SCAN_SELECT_SOURCE, 0));
        ASSERT_TRUE(m_pDialog->WaitForCompletion(kBoundMs));
        EXPECT_EQ(m_pDialog->GetDeviceNames(), (std::vector<std::string>{"First", "Second"})) << "round " << i;
    }
    EXPECT_FALSE(m_pDialog->IsWindowVisible());
    EXPECT_TRUE(m_pBackend->GetShownBoxes().empty());
}

TEST_F(ScanDlgThreadTest, WithoutTheManagerTheBoxIsShownAndTheListIsEmpty)
{
    twaintest::TwainFolder folder("[Virtual:Unseen]\nWidth=8\n");
    Start(folder.MissingPath());
    // Read without a further wait: the box must be recorded by the time Start has returned with
    // the dialog.
    std::vector<CHeadlessBackend::ShownBox> boxes = m_pBackend->GetShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "Unable to load Twain Driver.");
    EXPECT_EQ(boxes[0].nType, MB_OK);

    ASSERT_TRUE(PostMessage(m_hWnd, WM_COMMAND, ID_SCAN_SELECT_SOURCE, 0));
    ASSERT_TRUE(m_pDialog->WaitForCompletion(kBoundMs)) << "a listing signals also without TWAIN";
    EXPECT_TRUE(m_pDialog->GetDeviceNames().empty());
    EXPECT_TRUE(Run(ID_SCAN_ACQUIRE).pImageFile == nullptr) << "an acquisition ends at once, without image";
}

struct DepthCase {
    int bits;
    // Pixels (from the top) and the 24-bit colour each must become.
    int x, y;
    std::uint8_t r, g, b;
};

class ScanDlgDepthTest : public ScanDlgThreadTest, public ::testing::WithParamInterface<DepthCase> { };

// 200 x 100 test picture: (6, 16) is the black letter F, (37, 45) the yellow bar, (190, 72) the
// bright end of the grey ramp.
TEST_P(ScanDlgDepthTest, PaletteImagesAreExpandedToTwentyFourBits)
{
    const DepthCase& c = GetParam();
    twaintest::TwainFolder folder("[Virtual:Depth]\nWidth=200\nHeight=100\nBitsPerPixel=" + std::to_string(c.bits) +
                                  "\n");
    Start(folder);
    ASSERT_TRUE(PostMessage(m_hWnd, WM_COMMAND, ID_SCAN_ACQUIRE, 0));
    ASSERT_TRUE(m_pDialog->WaitForCompletion(kBoundMs));

    std::unique_ptr<unsigned char[]> pFile;
    DWORD dwLength = 0;
    m_pDialog->GetImageFileBytes(pFile, dwLength);
    ASSERT_TRUE(pFile);
    // The bytes "BM" read as a little-endian number.
    EXPECT_EQ(twaintest::BmpField(pFile.get(), 0, 2), 0x4D42u);
    // 14 bytes of file header plus 40 of info header; a colour table would push the pixels further
    // back.
    EXPECT_EQ(twaintest::BmpField(pFile.get(), 10, 4), 54u) << "no colour table";
    EXPECT_EQ(twaintest::BmpField(pFile.get(), 28, 2), 24u);
    // A row is 200 * 3 = 600 bytes, already a multiple of four, so no padding is added: 54 + 60000
    // = 60054.
    EXPECT_EQ(dwLength, 54u + 600 * 100);
    std::uint8_t bgr[3];
    twaintest::BmpPixel(pFile.get(), c.x, c.y, bgr);
    // BMP stores a pixel as blue, green, red, hence the reversed indexes.
    EXPECT_EQ(bgr[2], c.r);
    EXPECT_EQ(bgr[1], c.g);
    EXPECT_EQ(bgr[0], c.b);
}

// Luminance of yellow, whose blue share is zero: (76245 + 149685) / 1000 = 225 in integer
// division.
constexpr std::uint8_t kYellowGrey = (299 * 255 + 587 * 255) / 1000;

// The yellow bar shows how each depth treats colour: kept at 24 and 4 bits, grey at 8, white at 1.
INSTANTIATE_TEST_SUITE_P(Depths, ScanDlgDepthTest,
                         ::testing::Values(DepthCase{24, 37, 45, 255, 255, 0},
                                           DepthCase{8, 37, 45, kYellowGrey, kYellowGrey, kYellowGrey},
                                           DepthCase{8, 6, 16, 0, 0, 0}, DepthCase{4, 37, 45, 255, 255, 0},
                                           DepthCase{1, 6, 16, 0, 0, 0}, DepthCase{1, 37, 45, 255, 255, 255}),
                         [](const auto& info) {
                             // Test names must be unique within the suite: a further case with the
                             // same depth and x would clash.
                             return std::to_string(info.param.bits) + "bits_at_" + std::to_string(info.param.x);
                         });

TEST_F(ScanDlgThreadTest, QuitEndsTheThreadReleasesTwainAndSignalsOnce)
{
    twaintest::TwainFolder folder("[Virtual:Any]\nWidth=8\n");
    Start(folder);
    EXPECT_EQ(folder.OpenApplications(), 1u);
    ASSERT_TRUE(PostMessage(m_hWnd, WM_QUIT, 0, 0));
    // Quitting signals completion too, so a caller waiting for a result is released.
    ASSERT_TRUE(m_pDialog->WaitForCompletion(kBoundMs));
    // The checks on the manager below need the thread to have ended.
    ASSERT_TRUE(m_pSlot->WaitForEnd(kBoundMs));
    EXPECT_FALSE(m_pDialog->WaitForCompletion(0)) << "signalled once";
    EXPECT_FALSE(m_pDialog->IsManagerLoaded());
    EXPECT_EQ(folder.OpenApplications(), 0u);
    EXPECT_EQ(m_pDialog->PostCommand(m_hWnd, ID_SCAN_SELECT_SOURCE), 0u) << "nothing is posted to a gone dialog";
    // Keeps TearDown from posting to the gone window. It still calls WaitForEnd again, which must
    // succeed a second time.
    m_hWnd = HWND_NONE;
}

TEST_F(ScanDlgThreadTest, AFeedersFurtherPagesNeverAnswerTheNextCommand)
{
    twaintest::TwainFolder folder("[Virtual:Feeder]\nWidth=90\nHeight=60\nPages=3\n");
    Start(folder);
    // A page left over from the first round would show up in the second as green or blue.
    for (int round = 0; round < 2; ++round) {
        ScanCommandResult result = Run(ID_SCAN_ACQUIRE);
        ASSERT_TRUE(result.pImageFile) << "round " << round;
        // The first page of each acquisition: a red marker in the bottom-right corner (the
        // second page's is green, the third's blue).
        std::uint8_t bgr[3];
        twaintest::BmpPixel(result.pImageFile.get(), 90 - 4, 60 - 4, bgr);
        EXPECT_EQ(bgr[2], 255) << "round " << round;
        EXPECT_EQ(bgr[1], 0) << "round " << round;
    }
    // A listing after the feeder's pages gets the listing, not a page.
    ScanCommandResult listing = Run(ID_SCAN_SELECT_SOURCE);
    EXPECT_EQ(listing.deviceNames, std::vector<std::string>{"Feeder"});
    EXPECT_FALSE(listing.pImageFile);
}

struct NoImageCase {
    const char* name;
    const char* fail;
};

class ScanDlgNoImageTest : public ScanDlgThreadTest, public ::testing::WithParamInterface<NoImageCase> { };

TEST_P(ScanDlgNoImageTest, TheCommandEndsWithoutImage)
{
    twaintest::TwainFolder folder(std::string("[Virtual:Trouble]\nWidth=8\nHeight=8\nFail=") + GetParam().fail + "\n");
    Start(folder);
    // The second round shows that a failure leaves the dialog able to take the next command.
    for (int round = 0; round < 2; ++round) {
        ScanCommandResult result = Run(ID_SCAN_ACQUIRE);
        EXPECT_FALSE(result.pImageFile) << "round " << round;
        EXPECT_NE(result.nTicket, 0u) << "the result is this command's";
    }
}

// "noimage" is not among these: such a source reports no end, so Run would time out. The abandoned
// acquisition below covers it.
INSTANTIATE_TEST_SUITE_P(Fail, ScanDlgNoImageTest,
                         ::testing::Values(NoImageCase{"open", "open"}, NoImageCase{"enable", "enable"},
                                           NoImageCase{"transfer", "transfer"}, NoImageCase{"cancel", "cancel"},
                                           NoImageCase{"close", "close"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanDlgThreadTest, AnAbandonedAcquisitionLeavesTheNextCommandsItsOwnResults)
{
    twaintest::TwainFolder folder("[Virtual:Silent]\nWidth=8\nHeight=8\nFail=noimage\n[Virtual:Other]\nWidth=8\n");
    Start(folder);
    unsigned nTicket = m_pDialog->PostCommand(m_hWnd, ID_SCAN_ACQUIRE);
    ASSERT_NE(nTicket, 0u);
    // Kept short because this wait is expected to run out in full.
    EXPECT_FALSE(m_pDialog->WaitForResult(nTicket, 200)) << "the silent source never answers";
    m_pDialog->AbandonCommand(nTicket);
    ScanCommandResult listing = Run(ID_SCAN_SELECT_SOURCE);
    EXPECT_EQ(listing.deviceNames, (std::vector<std::string>{"Silent", "Other"}));
    // A second acquisition from the still-enabled source is not refused (a refusal would end it at
    // once, without image): the dialog closes the source first, and it stays silent again.
    unsigned nSecond = m_pDialog->PostCommand(m_hWnd, ID_SCAN_ACQUIRE);
    EXPECT_FALSE(m_pDialog->WaitForResult(nSecond, 200));
    m_pDialog->AbandonCommand(nSecond);
    // The dialog still answers after a second abandoned acquisition.
    EXPECT_EQ(Run(ID_SCAN_SELECT_SOURCE).deviceNames.size(), 2u);
}

}  // namespace
