/*
 * Runs ChooseScanSettings on one made-up device and checks the page count and feeder choice it
 * returns. Each case varies only whether the device has a feeder, whether a document is wanted and
 * how many pages the request names.
 */
#include "modules/scan/ScanSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// How many pages an acquisition asks for: a document reads the feeder, but a flatbed holds one
// sheet whatever its source says is still pending (some sources say "more" for ever).
namespace {

struct PageCountCase {
    const char* pszName;
    bool bDeviceHasFeeder;
    bool bDocument;
    // Empty when the request names no count; the result then depends on the device and on the kind
    // of scan.
    std::optional<int> pages;
    int nExpected;
};

class ScanPageCount : public ::testing::TestWithParam<PageCountCase> { };

TEST_P(ScanPageCount, IsWhatTheRequestAndTheDeviceAllow)
{
    // A device that can meet a request with nothing but a page count set, so the choice should
    // succeed in each case and only the count differs.
    ScanDeviceCapabilities caps;
    caps.strDevice = "Scanner";
    caps.resolutions = {100, 200, 300};
    caps.dResolution = 200;
    caps.pixelTypes = {TWPT_RGB, TWPT_GRAY};
    caps.bFeeder = GetParam().bDeviceHasFeeder;
    caps.bFeederEnabled = GetParam().bDeviceHasFeeder;
    caps.dMaxWidthInches = 8.5;
    caps.dMaxHeightInches = 11.7;
    ScanRequest request;
    request.pages = GetParam().pages;
    ScanChoice choice;
    ScanError error;
    ASSERT_TRUE(ChooseScanSettings(request, caps, GetParam().bDocument, choice, error)) << error.strMessage;
    EXPECT_EQ(choice.nPages, GetParam().nExpected);
    // The feeder is chosen whenever the device has it, even for the settings scan that takes a
    // single page.
    EXPECT_EQ(choice.bFeeder, GetParam().bDeviceHasFeeder);
}

// With no count given, a document takes 1 page from a flatbed and kMaxDocumentPages from a feeder.
// A given count is used as it is in both document cases, 3 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPageCount,
    ::testing::Values(PageCountCase{"FlatbedDocumentIsOnePage", false, true, std::nullopt, 1},
                      PageCountCase{"FlatbedDocumentTakesThePagesAskedFor", false, true, 3, 3},
                      PageCountCase{"FeederDocumentReadsTheFeeder", true, true, std::nullopt, kMaxDocumentPages},
                      PageCountCase{"FeederDocumentStopsAtThePagesAskedFor", true, true, 2, 2},
                      PageCountCase{"ASettingsScanIsOnePageEvenFromTheFeeder", true, false, std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
