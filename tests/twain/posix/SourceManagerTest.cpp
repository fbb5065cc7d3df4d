/*
 * Drives a CSourceManager through its Entry function as a TWAIN application would, with sources
 * described by ini text in a temporary directory. The fixture writes the ini, builds the manager
 * and hands out an AppSession whose calls land in Entry. A full run climbs the TWAIN states in
 * order (open manager, open source, set count, enable), takes the event the source posted, feeds
 * it back through ProcessEvent, only then transfers, and climbs down again. Posted events and live
 * memory blocks are tracked by FakeHost, one object shared by the tests, so it has to be reset
 * before each.
 */
#include "twain/posix/SourceManager.h"

#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"
#include "tests/twain/TwainTestHost.h"
#include "twain/TestPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace twaintest;

namespace {

class SourceManagerTest : public ::testing::Test {
protected:
    // Without the reset, events or blocks left by an earlier test would upset the exact counts
    // expected here, such as one posted event or LiveBlocks() == 0.
    void SetUp() override { FakeHost::Get().Reset(); }

    // A manager reading the given configuration, and one application session with it.
    AppSession& Start(const std::string& ini)
    {
        // Kept in a member because a test rewrites this same file while the manager is open.
        m_path = m_dir.Path() + "/zavo-twain.ini";
        WriteFile(m_path, ini);
        m_manager = std::make_unique<CSourceManager>(m_path);
        // The callback captures the fixture, not the manager, so a call reaches whatever m_manager
        // holds at that moment. A second Start in one test would destroy the earlier session and
        // leave the reference returned for it dangling.
        m_session = std::make_unique<AppSession>(
            [this](TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                return m_manager->Entry(o, d, dg, dat, msg, data);
            });
        return *m_session;
    }

    // Opens the manager and the default source and enables it; the events it posted are returned.
    std::vector<Posted> OpenAndEnable(AppSession& s)
    {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a method
        // returning a vector cannot do. A failed step is therefore recorded and the later ones
        // still run.
        EXPECT_EQ(s.OpenManager(), TWRC_SUCCESS);
        EXPECT_EQ(s.OpenSource(), TWRC_SUCCESS);
        // -1 asks for as many pages as the source has. It must come before Enable, since the count
        // is refused once the source is enabled.
        EXPECT_EQ(s.SetCount(-1), TWRC_SUCCESS);
        EXPECT_EQ(s.Enable(), TWRC_SUCCESS);
        return FakeHost::Get().TakePosted();
    }

    // The manager lists SANE's devices beside the virtual sources: none, whatever the machine has.
    sanetest::PrivateConfig m_sane;
    // Declared before the manager and the session, and so destroyed after both: the directory
    // object outlives the manager that reads from it.
    TempDir m_dir;
    std::string m_path;
    std::unique_ptr<CSourceManager> m_manager;
    // Declared last, so destroyed first: the session's callback does not outlive the manager it
    // calls.
    std::unique_ptr<AppSession> m_session;
};

// [Gateway] is no source and must not be listed, and the quotes in Beta's name must survive.
// Several tests rely on Alpha coming first, on its size of 64 x 48 and on its missing
// BitsPerPixel, which gives 24 bits.
const char kThreeSources[] = "[Gateway]\nEndpointHostName=ignored\n"
                             "[Virtual:Alpha Flatbed]\nWidth=64\nHeight=48\n"
                             "[Virtual:Beta \"Quoted\" Feeder]\nWidth=40\nHeight=30\nPages=3\n"
                             "[Virtual:Gamma Grey]\nWidth=20\nHeight=10\nBitsPerPixel=8\n";

TEST_F(SourceManagerTest, ListsTheSourcesInTheOrderOfTheirSections)
{
    AppSession& s = Start(kThreeSources);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_NE(s.m_app.Id, 0u) << "the manager assigns the application its Id";
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{"Alpha Flatbed", "Beta \"Quoted\" Feeder", "Gamma Grey"}));
    // The code that ended the listing tells a complete list from one broken off by an error, which
    // the names alone would not show.
    EXPECT_EQ(s.m_nListEnd, TWRC_ENDOFLIST);
    // A second listing starts over.
    EXPECT_EQ(s.ListNames().size(), 3u);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
    EXPECT_EQ(m_manager->GetOpenApplicationCount(), 0u);
}

TEST_F(SourceManagerTest, MissingFileMeansNoSources)
{
    // Start would create the file, so the manager and the session are built by hand here, with a
    // path at which nothing was written.
    m_manager = std::make_unique<CSourceManager>(m_dir.Path() + "/absent.ini");
    AppSession s([this](TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return m_manager->Entry(o, d, dg, dat, msg, data);
    });
    // A missing file does not stop the manager from opening. It shows later, as TWCC_NODS, when a
    // default source is asked for.
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_TRUE(s.ListNames().empty());
    EXPECT_EQ(s.m_nListEnd, TWRC_ENDOFLIST);
    TW_IDENTITY def{};
    EXPECT_EQ(s.Manager(DAT_IDENTITY, MSG_GETDEFAULT, &def), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_NODS);
    EXPECT_EQ(s.OpenSource(), TWRC_FAILURE);
}

TEST_F(SourceManagerTest, SourcesAreReadAgainWhileTheManagerIsOpenAndAnOpenSourceStaysUsable)
{
    AppSession& s = Start("[Virtual:Alpha]\nWidth=8\nHeight=8\n[Virtual:Beta]\nWidth=8\nHeight=8\n");
    std::vector<Posted> posted = OpenAndEnable(s);
    ASSERT_STREQ(s.m_src.ProductName, "Alpha");
    // Alpha goes and Gamma comes while Alpha is open.
    WriteFile(m_path, "[Virtual:Beta]\nWidth=8\nHeight=8\n[Virtual:Gamma]\nWidth=8\nHeight=8\n");
    // Listing reads the rewritten file although a source is open: Alpha is gone from the names,
    // while the session still holds it.
    EXPECT_EQ(s.ListNames(), (std::vector<std::string>{"Beta", "Gamma"}));
    ASSERT_EQ(posted.size(), 1u);
    TW_UINT16 twMessage = 0;
    // The event was posted before the file changed, and the source still recognises it as its own.
    ASSERT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
    std::vector<std::uint8_t> dib;
    EXPECT_EQ(s.Transfer(dib), TWRC_XFERDONE) << "the open source still delivers";
    TW_UINT16 count = 99;
    EXPECT_EQ(s.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    // Once closed, Alpha cannot be opened again, because opening goes by the file as it is now.
    EXPECT_EQ(s.OpenSource("Alpha"), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_NODS);

    // A source that came after the last listing opens by its name.
    WriteFile(m_path, "[Virtual:Delta]\nWidth=8\nHeight=8\n");
    // Nothing was listed since the file was rewritten, so opening itself has to look at the file
    // again.
    EXPECT_EQ(s.OpenSource("Delta"), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(FakeHost::Get().LiveBlocks(), 0);
}

// One way of settling the default source. The name becomes the test's suffix, so it must be unique
// and made of letters, digits or underscores.
struct DefaultCase {
    const char* name;
    // Put directly in front of kThreeSources, so it is either empty or ends with a newline;
    // otherwise [Gateway] would run into its last line.
    const char* sourcesSection;
    const char* expected;
};

// SourceManagerTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class DefaultSourceTest : public SourceManagerTest, public ::testing::WithParamInterface<DefaultCase> { };

TEST_P(DefaultSourceTest, DefaultIsNamedOrTheFirst)
{
    AppSession& s = Start(std::string(GetParam().sourcesSection) + kThreeSources);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    TW_IDENTITY def{};
    ASSERT_EQ(s.Manager(DAT_IDENTITY, MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    EXPECT_STREQ(def.ProductName, GetParam().expected);
    // Opening with an empty name opens that same source.
    ASSERT_EQ(s.OpenSource(), TWRC_SUCCESS);
    EXPECT_STREQ(s.m_src.ProductName, GetParam().expected);
    EXPECT_NE(s.m_src.Id, 0u);
}

// Without a section the first source is the default; a named one wins although it is listed last;
// a name that fits no source falls back to the first instead of failing.
INSTANTIATE_TEST_SUITE_P(Sources, DefaultSourceTest,
                         ::testing::Values(DefaultCase{"NoSourcesSection", "", "Alpha Flatbed"},
                                           DefaultCase{"Named", "[Sources]\nDefault=Gamma Grey\n", "Gamma Grey"},
                                           DefaultCase{"NamesNoSource", "[Sources]\nDefault=Nobody\n",
                                                       "Alpha Flatbed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourceManagerTest, SectionsWithBadValuesAreLeftOutAndNamed)
{
    // The comma operator writes the file first, drops that result and passes the path on, so the
    // catalog is loaded from a file that already exists.
    SourceCatalog catalog =
        LoadSourceCatalog((WriteFile(m_dir.Path() + "/bad.ini", "[Virtual:Sixteen]\nBitsPerPixel=16\n"
                                                                "[Virtual:Huge]\nWidth=100000\n"
                                                                "[Virtual:Explodes]\nFail=explode\n"
                                                                "[Virtual:Words]\nPages=three\n"
                                                                "[Virtual:Good]\nWidth=10\nHeight=10\n"),
                           m_dir.Path() + "/bad.ini"));
    ASSERT_EQ(catalog.sources.size(), 1u);
    EXPECT_EQ(catalog.sources[0]->GetProductName(), "Good");
    // One error for each section left out, in file order: index 0 belongs to Sixteen and index 2
    // to Explodes. A bad section does not keep Good, which follows them, from loading.
    ASSERT_EQ(catalog.errors.size(), 4u);
    EXPECT_NE(catalog.errors[0].find("BitsPerPixel must be 1, 4, 8 or 24"), std::string::npos) << catalog.errors[0];
    EXPECT_NE(catalog.errors[2].find("Fail=explode"), std::string::npos) << catalog.errors[2];
}

TEST_F(SourceManagerTest, CallsNeedAnOpenManagerAndAnOpenSource)
{
    AppSession& s = Start(kThreeSources);
    TW_IDENTITY id{};
    EXPECT_EQ(s.Manager(DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    // The condition can be read even by an application that has not opened the manager; otherwise
    // it could not learn why its call failed.
    EXPECT_EQ(s.ManagerCondition(), TWCC_SEQERROR);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(s.OpenManager(), TWRC_FAILURE) << "already open";
    EXPECT_EQ(s.ManagerCondition(), TWCC_SEQERROR);

    // No source is open yet, so no Id can match. The manager answers itself, and the reason is
    // read from it rather than from a source.
    s.m_src.Id = 9999;
    EXPECT_EQ(s.Enable(), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_BADDEST);

    ASSERT_EQ(s.OpenSource("Gamma Grey"), TWRC_SUCCESS);
    // A separate identity, so that the refused open cannot disturb s.m_src, which describes the
    // source already open.
    TW_IDENTITY again{};
    std::strcpy(again.ProductName, "Gamma Grey");
    EXPECT_EQ(s.Manager(DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE) << "already open";
    EXPECT_EQ(s.OpenSource("No Such Scanner"), TWRC_FAILURE);
    EXPECT_EQ(s.ManagerCondition(), TWCC_NODS);
}

TEST_F(SourceManagerTest, StateChecksOfAnEnabledSource)
{
    AppSession& s = Start(kThreeSources);
    // The returned event is dropped on purpose: the source is enabled and has posted
    // MSG_XFERREADY, but the application has not received it through ProcessEvent, so a transfer
    // comes too early.
    OpenAndEnable(s);
    std::vector<std::uint8_t> dib;
    EXPECT_EQ(s.Transfer(dib), TWRC_FAILURE) << "no transfer before MSG_XFERREADY";
    EXPECT_EQ(s.SourceCondition(), TWCC_SEQERROR);
    EXPECT_EQ(s.SetCount(1), TWRC_FAILURE) << "the count is set in state 4 only";
    EXPECT_EQ(s.Enable(), TWRC_FAILURE) << "already enabled";
    EXPECT_EQ(s.CloseSource(), TWRC_FAILURE) << "disable first";
    EXPECT_EQ(s.ManagerCondition(), TWCC_SEQERROR);
    EXPECT_EQ(s.CloseManager(), TWRC_FAILURE) << "close the source first";
    // The refusals above changed nothing: the source is still enabled and open, and closing down
    // in the right order succeeds.
    EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
}

TEST_F(SourceManagerTest, CapabilitiesTheSourcesDoNotNegotiateAreRefused)
{
    AppSession& s = Start(kThreeSources);
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(s.OpenSource(), TWRC_SUCCESS);
    TW_CAPABILITY cap{0x0100, TWON_DONTCARE16, nullptr};  // ICAP_COMPRESSION
    EXPECT_EQ(s.Source(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
    EXPECT_EQ(s.SourceCondition(), TWCC_CAPUNSUPPORTED);
    // -1 is the one negative count with a meaning; 0 and -2 are its neighbours on either side and
    // must both be refused.
    for (int bad : {0, -2}) {
        EXPECT_EQ(s.SetCount(bad), TWRC_FAILURE) << bad;
        EXPECT_EQ(s.SourceCondition(), TWCC_BADVALUE);
    }
    TW_UINT32 item = 0;
    ASSERT_EQ(s.SetCount(2), TWRC_SUCCESS);
    ASSERT_EQ(s.GetCount(item), TWRC_SUCCESS);
    EXPECT_EQ(item, 2u);
    EXPECT_EQ(FakeHost::Get().LiveBlocks(), 0) << "the container was the application's to free";
}

TEST_F(SourceManagerTest, OpenEnableTransferAndClose)
{
    AppSession& s = Start(kThreeSources);
    std::vector<Posted> posted = OpenAndEnable(s);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hWnd, s.m_host.hWnd);
    EXPECT_EQ(posted[0].message, TWM_SOURCEEVENT);
    // The event carries the source's Id in wParam and the TWAIN message in lParam. ProcessEvent
    // needs the Id to tell this source's events from another's.
    EXPECT_EQ(posted[0].wParam, s.m_src.Id);
    EXPECT_EQ(posted[0].lParam, MSG_XFERREADY);

    TW_UINT16 twMessage = 0xFFFF;
    // A message other than TWM_SOURCEEVENT is not the source's, and TWRC_NOTDSEVENT leaves it to
    // the application to dispatch.
    EXPECT_EQ(s.ProcessEvent(Posted{s.m_host.hWnd, 0x0111, 40010, 0}, twMessage), TWRC_NOTDSEVENT);
    EXPECT_EQ(s.ProcessEvent(Posted{s.m_host.hWnd, TWM_SOURCEEVENT, s.m_src.Id + 1, MSG_XFERREADY}, twMessage),
              TWRC_NOTDSEVENT)
        << "another source's event";
    ASSERT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
    EXPECT_EQ(twMessage, MSG_XFERREADY);

    TW_IMAGEINFO info{};
    ASSERT_EQ(s.ImageInfo(info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 64);
    EXPECT_EQ(info.ImageLength, 48);
    EXPECT_EQ(info.BitsPerPixel, 24);
    EXPECT_EQ(info.PixelType, TWPT_RGB);

    std::vector<std::uint8_t> dib;
    ASSERT_EQ(s.Transfer(dib), TWRC_XFERDONE);
    // 40 bytes of header, then 48 rows of 64 * 3 = 192 bytes. 192 is a multiple of 4, so the rows
    // need no padding: 40 + 9216 = 9256.
    EXPECT_EQ(dib.size(), 40u + 64 * 3 * 48);
    EXPECT_EQ(dib, DrawTestPicture(64, 48, 24, 0, 300));
    // Starts at a value the source would not report, so the 0 below must have been written by
    // EndTransfer.
    TW_UINT16 count = 99;
    ASSERT_EQ(s.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
    EXPECT_EQ(FakeHost::Get().LiveBlocks(), 0);
    // The single event of the enabling was already taken; transferring, disabling and closing must
    // post nothing more.
    EXPECT_TRUE(FakeHost::Get().TakePosted().empty());
}

TEST_F(SourceManagerTest, FeederDeliversItsPagesAndTheCountLimitsThem)
{
    AppSession& s = Start("[Sources]\nDefault=Feeder\n[Virtual:Feeder]\nWidth=60\nHeight=60\nPages=3\n");
    std::vector<Posted> posted = OpenAndEnable(s);
    ASSERT_EQ(posted.size(), 1u);
    TW_UINT16 twMessage = 0;
    ASSERT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
    std::vector<TW_UINT16> counts;
    // One MSG_XFERREADY serves all three pages: after EndTransfer with pages pending, the next
    // Transfer follows without another event.
    for (int page = 0; page < 3; ++page) {
        std::vector<std::uint8_t> dib;
        ASSERT_EQ(s.Transfer(dib), TWRC_XFERDONE);
        // Each page carries its own marker colour in the bottom-right corner.
        std::uint8_t bgr[3];
        // Samples pixel (56, 56), four in from the edges of the 60 x 60 page. The bytes come in
        // the order blue, green, red, so index 2 is compared with c.r.
        PixelBgr(dib, 60 - 4, 60 - 4, bgr);
        TestPictureColour c = PageMarkerColour(page);
        EXPECT_EQ(bgr[2], c.r) << page;
        EXPECT_EQ(bgr[1], c.g) << page;
        TW_UINT16 count = 0;
        ASSERT_EQ(s.EndTransfer(count), TWRC_SUCCESS);
        counts.push_back(count);
    }
    // EndTransfer reports what is still to come: after the first of three pages 2, then 1, then 0.
    EXPECT_EQ(counts, (std::vector<TW_UINT16>{2, 1, 0}));
    ASSERT_EQ(s.Disable(), TWRC_SUCCESS);

    // A count of 2 ends the next acquisition after two pages.
    ASSERT_EQ(s.SetCount(2), TWRC_SUCCESS);
    // Enabling again starts with a fresh stack, though the last run used up all three pages. With
    // the count at 2 the first page leaves 1 pending, not 2.
    ASSERT_EQ(s.Enable(), TWRC_SUCCESS);
    posted = FakeHost::Get().TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
    counts.clear();
    for (int page = 0; page < 2; ++page) {
        std::vector<std::uint8_t> dib;
        ASSERT_EQ(s.Transfer(dib), TWRC_XFERDONE);
        TW_UINT16 count = 0;
        ASSERT_EQ(s.EndTransfer(count), TWRC_SUCCESS);
        counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<TW_UINT16>{1, 0}));
}

TEST_F(SourceManagerTest, RefusedAnyCountIsAnsweredWithCheckStatusAndTheSourcesCount)
{
    AppSession& s = Start("[Virtual:Picky]\nPages=4\nRefuseAnyCount=1\nWidth=8\nHeight=8\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(s.OpenSource(), TWRC_SUCCESS);
    // TWRC_CHECKSTATUS means the source settled on a value other than the one asked for, so the
    // application has to read it back: here 4, the number in Pages.
    EXPECT_EQ(s.SetCount(-1), TWRC_CHECKSTATUS);
    TW_UINT32 item = 0;
    ASSERT_EQ(s.GetCount(item), TWRC_SUCCESS);
    EXPECT_EQ(item, 4u);
    EXPECT_EQ(s.SetCount(4, TWTY_UINT16), TWRC_SUCCESS);
}

// Each simulated failure, as the application meets it.
struct FailureCase {
    const char* name;
    // Written after Fail= in the ini. One row spells it with a capital, so the case of the letters
    // must not matter.
    const char* fail;
    TW_UINT16 openResult;  // MSG_OPENDS
    TW_UINT16 enableResult;  // MSG_ENABLEDS
    TW_UINT16 postedMessage;  // what the source posts on enabling (MSG_NULL: nothing)
    TW_UINT16 transferResult;  // the native transfer after MSG_XFERREADY
};

class SimulatedFailureTest : public SourceManagerTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(SimulatedFailureTest, BehavesAsDeclared)
{
    const FailureCase& c = GetParam();
    AppSession& s = Start(std::string("[Virtual:Trouble]\nWidth=16\nHeight=16\nFail=") + c.fail + "\n");
    ASSERT_EQ(s.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(s.OpenSource(), c.openResult);
    // With no source open there is none to ask, so the reason comes from the manager, which can
    // then be closed at once.
    if (c.openResult != TWRC_SUCCESS) {
        EXPECT_EQ(s.ManagerCondition(), TWCC_OPERATIONERROR);
        EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
        return;
    }
    ASSERT_EQ(s.SetCount(-1), TWRC_SUCCESS);
    ASSERT_EQ(s.Enable(), c.enableResult);
    std::vector<Posted> posted = FakeHost::Get().TakePosted();
    // A source that failed to enable is still open: it gives the reason itself, has posted nothing
    // and is closed below without a Disable.
    if (c.enableResult != TWRC_SUCCESS) {
        EXPECT_EQ(s.SourceCondition(), TWCC_OPERATIONERROR);
        EXPECT_TRUE(posted.empty());
    } else if (c.postedMessage == MSG_NULL) {
        EXPECT_TRUE(posted.empty()) << "the source stays silent";
        EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    } else {
        ASSERT_EQ(posted.size(), 1u);
        TW_UINT16 twMessage = 0;
        ASSERT_EQ(s.ProcessEvent(posted[0], twMessage), TWRC_DSEVENT);
        EXPECT_EQ(twMessage, c.postedMessage);
        if (twMessage == MSG_XFERREADY) {
            std::vector<std::uint8_t> dib;
            EXPECT_EQ(s.Transfer(dib), c.transferResult);
            EXPECT_EQ(dib.empty(), c.transferResult != TWRC_XFERDONE);
            TW_UINT16 count = 99;
            // Two ways out of a transfer that gave no picture: after a failure Reset drops what is
            // pending, after a cancel EndTransfer ends it as usual. Either must bring the count
            // from 99 to 0, so that the source can be disabled.
            if (c.transferResult == TWRC_FAILURE) {
                EXPECT_EQ(s.SourceCondition(), TWCC_OPERATIONERROR);
                EXPECT_EQ(s.Reset(count), TWRC_SUCCESS);
            } else {
                EXPECT_EQ(s.EndTransfer(count), TWRC_SUCCESS) << "a cancelled transfer still ends";
            }
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(s.Disable(), TWRC_SUCCESS);
    }
    EXPECT_EQ(s.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(s.CloseManager(), TWRC_SUCCESS);
    EXPECT_EQ(FakeHost::Get().LiveBlocks(), 0);
}

// Zeros fill the fields a row does not reach: with "open" the test returns after MSG_OPENDS, with
// "enable" it looks at neither the posted message nor the transfer.
INSTANTIATE_TEST_SUITE_P(
    Fail, SimulatedFailureTest,
    ::testing::Values(FailureCase{"none", "none", TWRC_SUCCESS, TWRC_SUCCESS, MSG_XFERREADY, TWRC_XFERDONE},
                      FailureCase{"open", "open", TWRC_FAILURE, 0, 0, 0},
                      FailureCase{"enable", "enable", TWRC_SUCCESS, TWRC_FAILURE, 0, 0},
                      FailureCase{"transfer", "transfer", TWRC_SUCCESS, TWRC_SUCCESS, MSG_XFERREADY, TWRC_FAILURE},
                      FailureCase{"cancel", "Cancel", TWRC_SUCCESS, TWRC_SUCCESS, MSG_XFERREADY, TWRC_CANCEL},
                      FailureCase{"noimage", "noimage", TWRC_SUCCESS, TWRC_SUCCESS, MSG_NULL, 0},
                      FailureCase{"close", "close", TWRC_SUCCESS, TWRC_SUCCESS, MSG_CLOSEDSREQ, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourceManagerTest, TwoApplicationsHaveTheirOwnSessions)
{
    AppSession& first = Start(kThreeSources);
    // The second session calls the same manager, so the two are told apart only by the application
    // identity passed with each call.
    AppSession second([this](TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                             TW_MEMREF data) { return m_manager->Entry(o, d, dg, dat, msg, data); });
    ASSERT_EQ(first.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(second.OpenManager(), TWRC_SUCCESS);
    EXPECT_NE(first.m_app.Id, second.m_app.Id);
    ASSERT_EQ(first.OpenSource(), TWRC_SUCCESS);
    ASSERT_EQ(second.OpenSource(), TWRC_SUCCESS) << "each application has its own source objects";
    EXPECT_NE(first.m_src.Id, second.m_src.Id);
    EXPECT_EQ(m_manager->GetOpenApplicationCount(), 2u);
    // One application's source is not reachable with the other's identity.
    second.m_src = first.m_src;
    // The source exists and its Id is valid, but it belongs to the first application, so the
    // lookup must go by both identities.
    EXPECT_EQ(second.Enable(), TWRC_FAILURE);
}

}  // namespace
