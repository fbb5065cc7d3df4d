// The Windows data source reads zavo-twain.ini with our own reader, the Linux manager with inih:
// for the same file both must declare the same virtual scanners, settings, default and faults.
#include "twain/SourceCatalog.h"
#include "twain/VirtualCatalog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct AgreeCase {
    const char* pszName;
    // Appended to a [Sources] section that is still open, so keys before the first header, such as
    // Default=Second, belong to Sources.
    const char* pszIni;
};

class CatalogReadersAgreeTest : public ::testing::TestWithParam<AgreeCase> { };

// Turns a catalog into text with one line per source, so two can be compared in one step and a
// mismatch prints readably. Errors and pixel types go in as counts, resolutions as whole numbers;
// a setting left out here is not compared.
std::string Describe(const SourceCatalog& catalog)
{
    std::string text =
        "default " + std::to_string(catalog.nDefault) + ", errors " + std::to_string(catalog.errors.size()) + "\n";
    for (const auto& pSource : catalog.sources) {
        // Fresh for each source, so nothing left from the one before can hide a value that was not
        // filled in.
        SourceCapabilities caps;
        TW_UINT16 nCondition = TWCC_SUCCESS;
        pSource->GetCapabilities(caps, nCondition);
        text += pSource->GetProductName() + ": " + std::to_string(caps.dPhysicalWidth) + "x" +
                std::to_string(caps.dPhysicalHeight) + " feeder " + std::to_string(caps.bFeeder) + " duplex " +
                std::to_string(caps.bDuplex) + " flatbed " + std::to_string(caps.bFlatbed) + " types " +
                std::to_string(caps.pixelTypes.size()) + " resolutions";
        for (double d : caps.resolutions) {
            text += " " + std::to_string(static_cast<int>(d));
        }
        text += " current " + std::to_string(static_cast<int>(caps.current.dResolution)) + "/" +
                std::to_string(caps.current.nPixelType) + "\n";
    }
    return text;
}

TEST_P(CatalogReadersAgreeTest, SameFileSameScanners)
{
    const std::filesystem::path folder = MakeTempFolder("zavo-catalogs-");
    ASSERT_FALSE(folder.empty());
    const std::string strPath = (folder / "zavo-twain.ini").string();
    std::ofstream(strPath, std::ios::binary) << "[Sources]\nSane=off\n" << GetParam().pszIni;
    const SourceCatalog withInih = LoadSourceCatalog(strPath);
    const SourceCatalog withOurs = LoadVirtualCatalog(strPath);
    // Both catalogs are loaded by now, and removing the folder ahead of the checks means a failed
    // one leaves nothing behind.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(Describe(withOurs), Describe(withInih));
    // Two empty catalogs would agree as well. Looking at one is enough, as the texts just compared
    // carry the number of errors and a line for each source.
    EXPECT_FALSE(withOurs.sources.empty() && withOurs.errors.empty()) << "a case that declares nothing tests nothing";
}

// No expected values stand here: how "[virtual:lower case]" or "[ Virtual:Not One ]" is taken is
// left open, as long as both readers take it alike.
INSTANTIATE_TEST_SUITE_P(
    Files, CatalogReadersAgreeTest,
    ::testing::Values(
        AgreeCase{"Offers", "[Virtual:A4 Colour]\nWidth=2550 ; inline\nHeight=3300\nResolutions=100, 150,300\n"
                            "Modes=color,gray,bw\nResolution=300\n"},
        AgreeCase{"Feeder", "[Virtual:Desk Feeder]\nFeeder=5\nDuplex=1\nJamAfter=3\nFlatbed=0\nBitsPerPixel=8\n"},
        AgreeCase{"DefaultAndOrder", "Default=Second\n[Virtual:First]\nWidth=10\n[Virtual:Second]\nHeight=10\n"},
        AgreeCase{"Faults", "[Virtual:Bad]\nWidth=x\n[Virtual:Worse]\nModes=sepia\n[virtual:lower case]\nPages=2\n"},
        AgreeCase{"CommentsAndSpaces",
                  "# a comment\n; another\n[Virtual:Spaced]\n  Width = 20  \n[ Virtual:Not One ]\nWidth=5\n"}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
