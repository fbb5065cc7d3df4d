// zavo.exe's side of the 32-bit scan helper, against the real zavo-scan32.exe beside the suite
// (scripts/windows/build32.sh) hosting the machine's 32-bit manager (Wine's twain_32.dll in the
// run's WoW64 prefix) with our i686 virtual data source and tests/twain/win32/zavo-twain32.ini
// (scripts/windows/suites.sh installs both in the prefix's twain_32).
#include "modules/scan/win32/Scan32Client.h"
#include "modules/scan/win32/Scan32Protocol.h"
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

constexpr int kWatchdogMs = 3000;

std::string HelperPath()
{
    return GetModuleFolder() + "zavo-scan32.exe";
}

struct DibHeader {
    std::uint32_t nSize;
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::uint16_t nPlanes;
    std::uint16_t nBitCount;
};

DibHeader HeaderOf(const std::vector<std::uint8_t>& dib)
{
    DibHeader header{};
    if (dib.size() >= sizeof(header)) {
        std::memcpy(&header, dib.data(), sizeof(header));
    }
    return header;
}

TEST(Scan32Client, ListsTheSourcesOfTheMachines32BitManager)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    std::vector<std::string> names;
    std::string strError;
    ASSERT_TRUE(client.ListSources(names, strError)) << strError;
    EXPECT_EQ(names,
              (std::vector<std::string>{"Zavo Flatbed 32", "Zavo Gray 32", "Zavo Stuck 32", "Zavo Twin Flatbed 32",
                                        "Zavo Twin Feeder 32", "Zavo Twin Refusing 32"}));
    // The helper is kept for the next request.
    ASSERT_TRUE(client.ListSources(names, strError)) << strError;
    EXPECT_EQ(client.GetStarts(), 1);
}

struct PageCase {
    const char* pszName;
    const char* pszSource;
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::uint16_t nBitCount;
};

class Scan32ClientPage : public ::testing::TestWithParam<PageCase> { };

// Each page crosses in the memory the two processes share, as the source made it.
TEST_P(Scan32ClientPage, OnePageComesAsTheSourcesDib)
{
    const PageCase& c = GetParam();
    CScan32Client client(HelperPath(), kWatchdogMs);
    std::vector<std::uint8_t> dib;
    std::string strError;
    ASSERT_EQ(client.ScanPage(c.pszSource, dib, strError), CScan32Client::ScanResult::Page) << strError;
    const DibHeader header = HeaderOf(dib);
    EXPECT_EQ(header.nSize, 40u);
    EXPECT_EQ(header.nWidth, c.nWidth);
    EXPECT_EQ(header.nHeight, c.nHeight);
    EXPECT_EQ(header.nBitCount, c.nBitCount);
    const std::size_t nRow = (static_cast<std::size_t>(c.nWidth) * c.nBitCount + 31) / 32 * 4;
    EXPECT_GE(dib.size(), 40 + nRow * static_cast<std::size_t>(c.nHeight));
    // The source was closed after its page: it scans again.
    ASSERT_EQ(client.ScanPage(c.pszSource, dib, strError), CScan32Client::ScanResult::Page) << strError;
}

INSTANTIATE_TEST_SUITE_P(Sources, Scan32ClientPage,
                         ::testing::Values(PageCase{"Colour", "Zavo Flatbed 32", 400, 300, 24},
                                           PageCase{"Gray", "Zavo Gray 32", 120, 90, 8},
                                           PageCase{"TheDefault", "", 400, 300, 24}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Read by the same session code as the 64-bit side's, numbers exact across the channel.
TEST(Scan32Client, ReadsASourcesCapabilities)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    ScanDeviceCapabilities caps;
    std::string strError;
    ASSERT_TRUE(client.ReadCapabilities("Zavo Gray 32", caps, strError)) << strError;
    EXPECT_EQ(caps.strDevice, "Zavo Gray 32");
    EXPECT_EQ(caps.dResolution, 30.0);
    EXPECT_EQ(caps.nPixelType, TWPT_GRAY);
    EXPECT_EQ(caps.dMaxWidthInches, 4.0);
    EXPECT_EQ(caps.dMaxHeightInches, 3.0);
    EXPECT_TRUE(caps.bFlatbed);
    EXPECT_FALSE(caps.bFeeder);
    EXPECT_FALSE(client.ReadCapabilities("No Such Scanner", caps, strError));
    EXPECT_NE(strError.find("No Such Scanner"), std::string::npos) << strError;
}

// The settings as zavo.exe chose them for the twin of zavo-twain.ini's Zavo Feeder: both sides of
// its three sheets, which jams after the fourth side.
ScanChoice FeederChoice()
{
    ScanChoice choice;
    choice.dResolution = 20;
    choice.nPixelType = TWPT_GRAY;
    choice.bFeeder = true;
    choice.bDuplex = true;
    choice.nPages = kMaxDocumentPages;
    return choice;
}

// A document's pages cross one at a time, each taken before the next is scanned, until the
// feeder jams; the jam's condition comes along.
TEST(Scan32Client, ADocumentComesPageByPageUntilTheFeederJams)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    std::vector<DibHeader> pages;
    ScanSettingsEnd end;
    std::string strError;
    ASSERT_TRUE(client.ScanWithSettings(
        "Zavo Twin Feeder 32", FeederChoice(),
        [&pages](std::vector<std::uint8_t>& dib, double dResolution) {
            pages.push_back(HeaderOf(dib));
            EXPECT_EQ(dResolution, 20.0);
            return true;
        },
        end, strError))
        << strError;
    ASSERT_EQ(pages.size(), 4u);
    for (const DibHeader& header : pages) {
        EXPECT_EQ(header.nWidth, 170);
        EXPECT_EQ(header.nHeight, 220);
        EXPECT_EQ(header.nBitCount, 8);
    }
    EXPECT_TRUE(end.bStarted);
    EXPECT_EQ(end.nTransferFailure, TWCC_PAPERJAM);
    EXPECT_TRUE(end.strRefusedKey.empty());
}

// zavo.exe wants no more (its answer is full, its client gone): the rest stay in the feeder, the
// scan ends without a failure, and the same helper serves the next request.
TEST(Scan32Client, ADocumentStopsAtThePageZavoWantsNoMoreAfter)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    int nPages = 0;
    ScanSettingsEnd end;
    std::string strError;
    ASSERT_TRUE(client.ScanWithSettings(
        "Zavo Twin Feeder 32", FeederChoice(),
        [&nPages](std::vector<std::uint8_t>&, double) {
            ++nPages;
            return false;
        },
        end, strError))
        << strError;
    EXPECT_EQ(nPages, 1);
    EXPECT_TRUE(end.bStarted);
    EXPECT_EQ(end.nTransferFailure, TWCC_SUCCESS);
    std::vector<std::string> names;
    ASSERT_TRUE(client.ListSources(names, strError)) << strError;
    EXPECT_EQ(client.GetStarts(), 1);
}

// The helper sets the settings by the same negotiation as zavo.exe's session: a mode the source
// refuses is named by its form key, and no page comes.
TEST(Scan32Client, ASettingTheSourceRefusesIsNamedByItsKey)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    ScanChoice choice;
    choice.dResolution = 100;
    choice.nPixelType = TWPT_BW;  // Modes=color,gray
    int nPages = 0;
    ScanSettingsEnd end;
    std::string strError;
    EXPECT_FALSE(client.ScanWithSettings(
        "Zavo Twin Flatbed 32", choice,
        [&nPages](std::vector<std::uint8_t>&, double) {
            ++nPages;
            return true;
        },
        end, strError));
    EXPECT_EQ(end.strRefusedKey, "colorMode") << strError;
    EXPECT_EQ(nPages, 0);
}

TEST(Scan32Client, AnUnknownSourceFailsWithItsName)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    std::vector<std::uint8_t> dib;
    std::string strError;
    EXPECT_EQ(client.ScanPage("No Such Scanner", dib, strError), CScan32Client::ScanResult::Failed);
    EXPECT_NE(strError.find("No Such Scanner"), std::string::npos) << strError;
    EXPECT_TRUE(dib.empty());
}

// A driver that hangs in its transfer holds the helper, not us: the watchdog ends it, and the
// next request is served by a fresh helper.
TEST(Scan32Client, AHelperHungInADriverIsEndedAndReplaced)
{
    CScan32Client client(HelperPath(), kWatchdogMs);
    std::vector<std::uint8_t> dib;
    std::string strError;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ScanPage("Zavo Stuck 32", dib, strError), CScan32Client::ScanResult::Failed);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(kWatchdogMs + 10000));
    EXPECT_NE(strError.find("did not answer"), std::string::npos) << strError;

    std::vector<std::string> names;
    ASSERT_TRUE(client.ListSources(names, strError)) << strError;
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(client.GetStarts(), 2);
    EXPECT_EQ(client.ScanPage("Zavo Gray 32", dib, strError), CScan32Client::ScanResult::Page) << strError;
}

// zavo.exe ends (or gives the helper up) while a driver hangs in the helper: the helper does not
// stay behind, hung, once its channel has closed.
TEST(Scan32Helper, EndsOnceItsChannelClosesEvenWhileItsDriverHangs)
{
    CHelperProcess helper;
    std::string strError;
    ASSERT_TRUE(helper.Start(HelperPath(), {}, strError)) << strError;
    ASSERT_EQ(helper.Send(Scan32Writer(Scan32Message::Scan).Text("Zavo Stuck 32").Get(), 5000), ChannelResult::Ok);
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(helper.Receive(reply, 1500), ChannelResult::Timeout);  // the page hangs in the driver
    EXPECT_TRUE(helper.End(15000)) << "the helper had to be ended from outside";
}

TEST(Scan32Client, AMissingHelperFailsAndSaysWhy)
{
    CScan32Client client(GetModuleFolder() + "no-such-helper.exe", kWatchdogMs);
    std::vector<std::string> names;
    std::string strError;
    EXPECT_FALSE(client.ListSources(names, strError));
    EXPECT_NE(strError.find("no-such-helper.exe"), std::string::npos) << strError;
}

}  // namespace
