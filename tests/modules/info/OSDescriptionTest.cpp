/*
 * Checks how DescribeLinuxSystem splits a kernel release into three numbers and derives the
 * bitness from the machine name. The distribution text must pass through unchanged as the edition,
 * and the service pack stays empty.
 */
#include "modules/info/OSDescription.h"

#include <gtest/gtest.h>

namespace {

struct LinuxCase {
    const char* name;
    const char* kernelRelease;
    const char* machine;
    const char* major;
    const char* minor;
    const char* build;
    const char* bitness;
};

class LinuxDescription : public ::testing::TestWithParam<LinuxCase> { };

TEST_P(LinuxDescription, SaysWhatTheMachineIs)
{
    const LinuxCase& c = GetParam();
    const COSDescription os = DescribeLinuxSystem({"Debian GNU/Linux 12 (bookworm)", c.kernelRelease, c.machine});
    EXPECT_EQ(os.strVersion, "Linux");
    EXPECT_EQ(os.strEdition, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os.strPlatform, "Linux");
    EXPECT_EQ(os.strMajor, c.major);
    EXPECT_EQ(os.strMinor, c.minor);
    EXPECT_EQ(os.strBuild, c.build);
    EXPECT_EQ(os.strServicePack, "");
    EXPECT_EQ(os.strBitness, c.bitness);
}

// Parsing stops at the first character that does not fit: "6.8-rc1" gives 6 and 8, and the absent
// build becomes "0". A number is cut at nine digits, which also ends the parse, so
// "12345678901234.2.3" yields 123456789, 0, 0. An unrecognised machine name such as the empty one
// counts as 32-bit.
INSTANTIATE_TEST_SUITE_P(
    Kernels, LinuxDescription,
    ::testing::Values(LinuxCase{"Debian", "6.1.0-18-amd64", "x86_64", "6", "1", "0", "64-bit"},
                      LinuxCase{"Wsl", "5.15.153.1-microsoft-standard-WSL2", "x86_64", "5", "15", "153", "64-bit"},
                      LinuxCase{"TwoNumbers", "6.8-rc1", "aarch64", "6", "8", "0", "64-bit"},
                      LinuxCase{"ThirtyTwoBit", "4.19.0-27-686-pae", "i686", "4", "19", "0", "32-bit"},
                      LinuxCase{"Arm32", "6.6.20+rpt-rpi-v7", "armv7l", "6", "6", "20", "32-bit"},
                      LinuxCase{"NotANumber", "custom", "x86_64", "0", "0", "0", "64-bit"},
                      LinuxCase{"HugeNumberCut", "12345678901234.2.3", "x86_64", "123456789", "0", "0", "64-bit"},
                      LinuxCase{"Unknown", "", "", "0", "0", "0", "32-bit"}),
    [](const ::testing::TestParamInfo<LinuxCase>& info) { return std::string(info.param.name); });

}  // namespace
