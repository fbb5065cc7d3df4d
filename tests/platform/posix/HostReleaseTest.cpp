/*
 * Runs PrettyNameFromOsRelease over a table of os-release texts, one test a row, and checks that
 * ReadHostRelease finds something on the machine the tests run on. The parser takes the text
 * itself, so the table needs no files and does not depend on the distribution.
 */
#include "platform/HostRelease.h"

#include <gtest/gtest.h>

namespace {

struct OsReleaseCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* text;
    const char* prettyName;
};

class PrettyName : public ::testing::TestWithParam<OsReleaseCase> { };

TEST_P(PrettyName, IsReadAsTheFileSyntaxSays)
{
    // An absent key is no error: the rows without the exact key expect an empty string.
    EXPECT_EQ(PrettyNameFromOsRelease(GetParam().text), GetParam().prettyName);
}

INSTANTIATE_TEST_SUITE_P(
    OsRelease, PrettyName,
    ::testing::Values(
        OsReleaseCase{"DoubleQuoted",
                      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
                      "Debian GNU/Linux 12 (bookworm)"},
        OsReleaseCase{"SingleQuoted", "PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n",
                      "Fedora Linux 40 (Workstation Edition)"},
        OsReleaseCase{"Unquoted", "PRETTY_NAME=Arch\n", "Arch"},
        OsReleaseCase{"EscapedQuoteAndBackslash", "PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"\n", "A \"B\" \\ C"},
        OsReleaseCase{"BackslashLiteralInSingleQuotes", "PRETTY_NAME='a\\b'\n", "a\\b"},
        OsReleaseCase{"LaterLineWins", "PRETTY_NAME=\"one\"\nPRETTY_NAME=\"two\"\n", "two"},
        OsReleaseCase{"OnlyTheExactKey", "X_PRETTY_NAME=\"no\"\nPRETTY_NAMES=\"no\"\n", ""},
        OsReleaseCase{"Missing", "NAME=\"Something\"\n", ""}),
    [](const ::testing::TestParamInfo<OsReleaseCase>& info) { return std::string(info.param.name); });

TEST(HostRelease, ReadsTheRunningMachine)
{
    const CHostRelease release = ReadHostRelease();
    EXPECT_FALSE(release.strKernelRelease.empty());
    EXPECT_FALSE(release.strMachine.empty());
}

}  // namespace
