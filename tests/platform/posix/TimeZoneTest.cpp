/*
 * Sets TZ to fixed rules and checks the bias, daylight saving and local time fields that
 * GetLocalTimeAndZone derives from them. TZ belongs to the whole process, so the fixture saves it
 * before each test and puts it back afterwards.
 */
#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// POSIX zone rules in TZ need no zone database: each case fixes offset and daylight saving.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        // Unset and empty are different settings of TZ, so a flag is kept beside the text. The
        // text is copied because a later setenv may invalidate the pointer.
        m_bHadTZ = old != nullptr;
        if (m_bHadTZ) m_strOldTZ = old;
    }
    void TearDown() override
    {
        if (m_bHadTZ)
            setenv("TZ", m_strOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static LocalTimeAndZone In(const char* tz)
    {
        setenv("TZ", tz, 1);
        // Makes the C library read the changed TZ before the time is asked for.
        tzset();
        LocalTimeAndZone now;
        EXPECT_TRUE(GetLocalTimeAndZone(now));
        return now;
    }
    bool m_bHadTZ = false;
    std::string m_strOldTZ;
};

TEST_F(TimeZoneTest, BiasAndDaylightSaving)
{
    struct Case {
        const char* tz;
        LONG bias;
        LONG daylightBias;
        bool daylight;
    };
    // The offset in TZ counts westwards, as the bias does, so the sign carries over: -5:30 gives
    // -(5 * 60 + 30) = -330 minutes.
    const std::vector<Case> cases{
        {"UTC0", 0, 0, false},
        {"IST-5:30", -330, 0, false},
        {"NST3:30", 210, 0, false},
        // Daylight saving all year: one hour ahead of the standard offset.
        {"CET-1CEST,J1/0,J365/25", -60, -60, true},
        {"XST3XDT,J1/0,J365/25", 180, -60, true},
    };
    for (const Case& c : cases) {
        const LocalTimeAndZone now = In(c.tz);
        EXPECT_EQ(now.lBias, c.bias) << c.tz;
        EXPECT_EQ(now.lDaylightBias, c.daylightBias) << c.tz;
        EXPECT_EQ(now.bDaylight, c.daylight) << c.tz;
    }
    // Standard bias plus daylight bias: -60 + -60.
    EXPECT_EQ(In("CET-1CEST,J1/0,J365/25").GetEffectiveBias(), -120);
}

TEST_F(TimeZoneTest, FieldsAreTheLocalTime)
{
    const LocalTimeAndZone utc = In("UTC0");
    std::time_t t = std::time(nullptr);
    std::tm g{};
    gmtime_r(&t, &g);
    EXPECT_EQ(utc.nYear, g.tm_year + 1900);
    EXPECT_EQ(utc.nMonth, g.tm_mon + 1);
    EXPECT_GE(utc.nDay, 1);
    EXPECT_LE(utc.nSecond, 60);
}

}  // namespace
