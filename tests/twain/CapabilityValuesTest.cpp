/*
 * Checks how capability values are changed and described, using plain structures and no running
 * source. Offer() supplies one imagined source; ChangeSetting is tried against it case by case,
 * and DescribeCapability's answers are written to container bytes and read back.
 */
#include "twain/CapabilityValues.h"

#include <gtest/gtest.h>

namespace {

// The accepted resolutions are 50, 100, 150 and so on up to 600. Black and white and duplex are
// left out on purpose, so that the cases have something to ask for that is not offered.
SourceCapabilities Offer()
{
    SourceCapabilities caps;
    caps.bResolutionRange = true;
    caps.dMinResolution = 50;
    caps.dMaxResolution = 600;
    caps.dResolutionStep = 50;
    caps.pixelTypes = {TWPT_RGB, TWPT_GRAY};
    caps.bFlatbed = true;
    caps.bFeeder = true;
    caps.bDuplex = false;
    caps.current = {300, TWPT_RGB, false, false};
    // Current and default start out equal; a test that must tell them apart changes one of them
    // first.
    caps.defaults = caps.current;
    return caps;
}

struct SetCase {
    const char* name;
    TW_UINT16 cap;
    TwainContainer value;
    TW_UINT16 condition;  // TWCC_SUCCESS: taken
};

class CapabilitySetTest : public ::testing::TestWithParam<SetCase> { };

TEST_P(CapabilitySetTest, TakesOnlyWhatIsOffered)
{
    const SetCase& c = GetParam();
    SourceSettings settings = Offer().current;
    TW_UINT16 condition = TWCC_SUCCESS;
    // The return value must be true exactly when the expected condition is TWCC_SUCCESS, so result
    // and condition cannot contradict each other.
    EXPECT_EQ(ChangeSetting(c.cap, MSG_SET, c.value, Offer(), settings, condition), c.condition == TWCC_SUCCESS);
    EXPECT_EQ(condition, c.condition);
}

// A one-value container carries its item as plain bits, so the fixed-point number goes in as its
// bit pattern, not as a rounded integer.
TwainContainer Fix(double d)
{
    return TwainContainer::OneValue(TWTY_FIX32, Fix32Bits(ToFix32(d)));
}

// 150 is 50 plus two steps, 175 falls between 150 and 200, and 650 lies past 600. The same 150
// sent as TWTY_UINT16 is refused for its type alone. The physical width expects another condition,
// since there the operation is wrong and not the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilitySetTest,
    ::testing::Values(
        SetCase{"ResolutionOnAStep", ICAP_XRESOLUTION, Fix(150), TWCC_SUCCESS},
        SetCase{"ResolutionBetweenSteps", ICAP_XRESOLUTION, Fix(175), TWCC_BADVALUE},
        SetCase{"ResolutionPastTheRange", ICAP_YRESOLUTION, Fix(650), TWCC_BADVALUE},
        SetCase{"ResolutionAsAnInteger", ICAP_XRESOLUTION, TwainContainer::OneValue(TWTY_UINT16, 150), TWCC_BADVALUE},
        SetCase{"PixelTypeOffered", ICAP_PIXELTYPE, TwainContainer::OneValue(TWTY_UINT16, TWPT_GRAY), TWCC_SUCCESS},
        SetCase{"PixelTypeNotOffered", ICAP_PIXELTYPE, TwainContainer::OneValue(TWTY_UINT16, TWPT_BW), TWCC_BADVALUE},
        SetCase{"Feeder", CAP_FEEDERENABLED, TwainContainer::OneValue(TWTY_BOOL, 1), TWCC_SUCCESS},
        SetCase{"DuplexNotOffered", CAP_DUPLEXENABLED, TwainContainer::OneValue(TWTY_BOOL, 1), TWCC_BADVALUE},
        SetCase{"PhysicalSizeIsMeasured", ICAP_PHYSICALWIDTH, Fix(8.5), TWCC_CAPBADOPERATION}),
    [](const auto& info) { return std::string(info.param.name); });

// What MSG_GET answers goes through the container's bytes and back unchanged.
TEST(CapabilityValuesTest, GetAnswersTheRangeOrListWithCurrentAndDefault)
{
    SourceCapabilities caps = Offer();
    // Moved away from the default of 300, so that mixing up the current and default fields would
    // show below.
    caps.current.dResolution = 200;
    TwainContainer out;
    TW_UINT16 condition = TWCC_SUCCESS;
    ASSERT_TRUE(DescribeCapability(ICAP_XRESOLUTION, MSG_GET, caps, out, condition));
    std::vector<TW_UINT8> bytes(TwainContainerSize(out));
    WriteTwainContainer(out, bytes.data());
    TwainContainer back;
    ASSERT_TRUE(ReadTwainContainer(TWON_RANGE, bytes.data(), bytes.size(), back));
    EXPECT_EQ(FromFix32(Fix32FromBits(back.MinValue)), 50);
    EXPECT_EQ(FromFix32(Fix32FromBits(back.StepSize)), 50);
    EXPECT_EQ(FromFix32(Fix32FromBits(back.CurrentValue)), 200);
    EXPECT_EQ(FromFix32(Fix32FromBits(back.DefaultValue)), 300);

    ASSERT_TRUE(DescribeCapability(ICAP_PIXELTYPE, MSG_GET, caps, out, condition));
    // Resizes the buffer for the new container and clears what the range left in it, so old bytes
    // cannot help the check pass.
    bytes.assign(TwainContainerSize(out), 0);
    WriteTwainContainer(out, bytes.data());
    ASSERT_TRUE(ReadTwainContainer(TWON_ENUMERATION, bytes.data(), bytes.size(), back));
    // The order counts as well: the list must come back as the source offers it.
    EXPECT_EQ(back.items, (std::vector<TW_UINT32>{TWPT_RGB, TWPT_GRAY}));
    // An enumeration that claims more items than its bytes hold is refused.
    EXPECT_FALSE(ReadTwainContainer(TWON_ENUMERATION, bytes.data(), bytes.size() - 1, back));
}

}  // namespace
