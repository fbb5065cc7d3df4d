/*
 * Checks the version texts read from the program's own resource and the dotted form that
 * NormalizeVersionText makes of them.
 */
#include "platform/AppVersionInfo.h"

#include <gtest/gtest.h>

TEST(AppVersionInfo, ReadsTheProgramsOwnVersionResource)
{
    CAppVersionInfo info;
    EXPECT_EQ(info.GetProductVersion(), "1.0");
    EXPECT_EQ(info.GetVersionText(), "Version 1.0 (Build )");  // the release has no SpecialBuild
    EXPECT_EQ(info.QueryVersionString(nullptr, "NoSuchValue"), "");
}

TEST(AppVersionInfo, NormalizesVersionTexts)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {"1.0", "1.0"}, {"1.0   ", "1.0"}, {"1, 0", "1.0"}, {" 2 , 5, 0, 17 ", "2.5.0.17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CAppVersionInfo::NormalizeVersionText(c.in), c.out) << '"' << c.in << '"';
    }
}
