/*
 * Checks both directions between SANE options and scanner settings on hand-made option lists.
 * MapSaneCapabilities turns a list into what the device offers and is set to;
 * SaneOptionsForSettings compares wanted settings with such a list and returns the options still
 * to be set. DuplexScanner supplies the list for the first mapping test and for the table of
 * settings, so changing its current values changes the expected results of both.
 */
#include "twain/sane/posix/SaneCapabilities.h"

#include <gtest/gtest.h>

namespace {

SaneOptionInfo Option(const char* name, const char* value, SaneConstraint constraint, std::vector<std::string> values,
                      std::int32_t unit = 0)
{
    SaneOptionInfo o;
    o.strName = name;
    o.bFound = true;
    o.bSettable = true;
    o.nUnit = unit;
    o.strValue = value;
    o.eConstraint = constraint;
    o.values = std::move(values);
    return o;
}

// A feeder scanner as a typical backend describes it: a resolution list, a line-art mode, an
// ADF with a duplex value, and a scan area in millimetres.
std::vector<SaneOptionInfo> DuplexScanner()
{
    return {Option("resolution", "300", SaneConstraint::List, {"150", "300", "600"}, 4),
            Option("mode", "Lineart", SaneConstraint::List, {"Lineart", "Gray", "Color"}),
            Option("source", "ADF Front", SaneConstraint::List, {"Flatbed", "ADF Front", "ADF Duplex"}),
            Option("tl-x", "0", SaneConstraint::Range, {"0", "215.9", "0"}, 3),
            Option("br-x", "210", SaneConstraint::Range, {"0", "215.9", "0"}, 3),
            Option("tl-y", "0", SaneConstraint::Range, {"0", "355.6", "0"}, 3),
            Option("br-y", "297", SaneConstraint::Range, {"0", "355.6", "0"}, 3)};
}

TEST(SaneCapabilitiesTest, OptionsBecomeWhatTheDeviceOffersAndIsSetTo)
{
    SourceCapabilities caps;
    ASSERT_TRUE(MapSaneCapabilities(DuplexScanner(), caps));
    EXPECT_FALSE(caps.bResolutionRange);
    EXPECT_EQ(caps.resolutions, (std::vector<double>{150, 300, 600}));
    // Colour comes first although the device lists its modes as Lineart, Gray, Color.
    EXPECT_EQ(caps.pixelTypes, (std::vector<TW_UINT16>{TWPT_RGB, TWPT_GRAY, TWPT_BW}));
    EXPECT_TRUE(caps.bFlatbed);
    EXPECT_TRUE(caps.bFeeder);
    EXPECT_TRUE(caps.bDuplex);
    // Sizes are held in inches, so 215.9 mm becomes 8.5; the comparison allows for rounding in the
    // conversion.
    EXPECT_NEAR(caps.dPhysicalWidth * 25.4, 215.9, 1e-9);
    EXPECT_NEAR(caps.dPhysicalHeight * 25.4, 355.6, 1e-9);
    EXPECT_NEAR(caps.dFrameWidth * 25.4, 210, 1e-9);
    EXPECT_EQ(caps.current.dResolution, 300);
    EXPECT_EQ(caps.current.nPixelType, TWPT_BW);
    EXPECT_TRUE(caps.current.bFeeder);
    // The source is set to "ADF Front": the feeder is in use but one-sided, although the device
    // offers "ADF Duplex".
    EXPECT_FALSE(caps.current.bDuplex);
}

struct SettingsCase {
    const char* name;
    SourceSettings settings;
    // Compared with its order, which is source, mode, resolution, although DuplexScanner lists
    // them the other way round.
    SaneOptionList options;
};

class SaneSettingsTest : public ::testing::TestWithParam<SettingsCase> { };

TEST_P(SaneSettingsTest, SetOnlyWhatDiffersInTheDevicesOrder)
{
    EXPECT_EQ(SaneOptionsForSettings(DuplexScanner(), GetParam().settings), GetParam().options);
}

// The first case asks for what is already set, so nothing is returned; the last wants 300 again,
// so resolution is missing from its list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaneSettingsTest,
    ::testing::Values(SettingsCase{"Unchanged", {300, TWPT_BW, true, false}, {}},
                      SettingsCase{"DuplexGrey150",
                                   {150, TWPT_GRAY, true, true},
                                   {{"source", "ADF Duplex"}, {"mode", "Gray"}, {"resolution", "150"}}},
                      SettingsCase{
                          "FlatbedColour", {300, TWPT_RGB, false, false}, {{"source", "Flatbed"}, {"mode", "Color"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// SANE's test backend has no line-art mode: black and white is grey at depth 1.
TEST(SaneCapabilitiesTest, BlackAndWhiteIsGreyAtDepthOneWithoutALineArtMode)
{
    std::vector<SaneOptionInfo> options = {Option("resolution", "50", SaneConstraint::Range, {"1", "1200", "1"}, 4),
                                           Option("mode", "Color", SaneConstraint::List, {"Gray", "Color"}),
                                           Option("depth", "8", SaneConstraint::List, {"1", "8", "16"})};
    SourceCapabilities caps;
    ASSERT_TRUE(MapSaneCapabilities(options, caps));
    EXPECT_TRUE(caps.bResolutionRange);
    EXPECT_EQ(caps.dMaxResolution, 1200);
    EXPECT_EQ(caps.pixelTypes, (std::vector<TW_UINT16>{TWPT_RGB, TWPT_GRAY, TWPT_BW}));
    // With no source option in the list the device counts as a flatbed.
    EXPECT_TRUE(caps.bFlatbed);
    EXPECT_FALSE(caps.bFeeder);
    // Resolution 50 is set already, so the two options returned are those that take the device
    // from Color at depth 8 to black and white.
    EXPECT_EQ(SaneOptionsForSettings(options, {50, TWPT_BW, false, false}),
              (SaneOptionList{{"mode", "Gray"}, {"depth", "1"}}));
}

}  // namespace
