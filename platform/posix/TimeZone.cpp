#include "platform/TimeZone.h"

#include <ctime>

bool GetLocalTimeAndZone(LocalTimeAndZone& now)
{
    std::time_t t = std::time(nullptr);
    if (t == static_cast<std::time_t>(-1)) {
        return false;
    }
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return false;
    }
    now.nYear = local.tm_year + 1900;
    now.nMonth = local.tm_mon + 1;
    now.nDay = local.tm_mday;
    now.nHour = local.tm_hour;
    now.nMinute = local.tm_min;
    now.nSecond = local.tm_sec;
    now.bDaylight = local.tm_isdst > 0;
    // tm_gmtoff is the offset in force (east positive); localtime_r has run tzset, so "timezone"
    // holds the standard-time offset (west positive) that daylight saving departs from.
    const LONG lEffective = static_cast<LONG>(-local.tm_gmtoff / 60);
    if (now.bDaylight) {
        now.lBias = static_cast<LONG>(timezone / 60);
        now.lDaylightBias = lEffective - now.lBias;
    } else {
        now.lBias = lEffective;
        now.lDaylightBias = 0;
    }
    return true;
}
