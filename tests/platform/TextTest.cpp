/*
 * Tests the text helpers for formatting, trimming and comparing without regard to case, each with
 * empty input as well.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, FormatTextHasNoLengthLimit)
{
    EXPECT_EQ(FormatText("port %d, %s", 60342, "ok"), "port 60342, ok");
    const std::string strLong(5000, 'x');
    EXPECT_EQ(FormatText("[%s]", strLong.c_str()), "[" + strLong + "]");
    EXPECT_EQ(FormatText("%s", ""), "");
}

TEST(Text, TrimWhiteSpaceTakesBlanksTabsAndLineEndsFromBothEnds)
{
    EXPECT_EQ(TrimWhiteSpace(" \t value \r\n"), "value");
    // Blanks inside the text stay.
    EXPECT_EQ(TrimWhiteSpace("a b"), "a b");
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n"), "");
    EXPECT_EQ(TrimWhiteSpace(""), "");
}

TEST(Text, EqualsNoCaseComparesAsciiLettersOnly)
{
    EXPECT_TRUE(EqualsNoCase("Content-Length", "content-LENGTH"));
    // The shorter text is a prefix of the longer one, so a comparison that stopped at its end
    // would wrongly call them equal.
    EXPECT_FALSE(EqualsNoCase("Content-Length", "Content-Lengths"));
    EXPECT_FALSE(EqualsNoCase("a", "b"));
    EXPECT_TRUE(EqualsNoCase("", ""));
}

}  // namespace
