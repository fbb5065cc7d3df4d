#pragma once
// The current local time and the system time zone as the access log needs them. Read through
// localtime_r, so the TZ variable and the zone's daylight-saving rules apply.
#include "platform/Types.h"

struct LocalTimeAndZone {
    int nYear = 0;
    int nMonth = 0;  // 1..12
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    // Minutes, positive west of UTC: the standard-time bias, and what daylight saving adds to it.
    LONG lBias = 0;
    LONG lDaylightBias = 0;
    bool bDaylight = false;  // daylight-saving time is in effect now

    // The bias in force now: lBias, plus lDaylightBias while daylight saving is in effect.
    LONG GetEffectiveBias() const { return bDaylight ? lBias + lDaylightBias : lBias; }
};

// The current local time and zone; false when the clock or the zone cannot be read.
bool GetLocalTimeAndZone(LocalTimeAndZone& now);
