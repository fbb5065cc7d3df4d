#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Windows takes the zone from the system, not from TZ: whatever the zone, the local fields and
// the bias in force must give the current UTC time.
TEST(TimeZone, LocalFieldsAndTheBiasInForceGiveUtc)
{
    // Two reads of the clock: a second may pass between them, once.
    long long llOff = 0;
    for (int i = 0; i < 2; ++i) {
        LocalTimeAndZone now;
        ASSERT_TRUE(GetLocalTimeAndZone(now));
        const std::time_t utc = std::time(nullptr);
        std::tm fields{};
        fields.tm_year = now.nYear - 1900;
        fields.tm_mon = now.nMonth - 1;
        fields.tm_mday = now.nDay;
        fields.tm_hour = now.nHour;
        fields.tm_min = now.nMinute;
        fields.tm_sec = now.nSecond;
        const std::time_t fieldsAsUtc = _mkgmtime(&fields);
        ASSERT_NE(fieldsAsUtc, static_cast<std::time_t>(-1));
        llOff = static_cast<long long>(fieldsAsUtc) + now.GetEffectiveBias() * 60LL - utc;
        if (llOff == 0) {
            break;
        }
    }
    EXPECT_EQ(llOff, 0);
}

}  // namespace
