/*
 * Reads the local wall-clock time and the zone's offsets in minutes into the caller's record,
 * which stays untouched when the zone cannot be read.
 */
#include "platform/TimeZone.h"

#include "platform/win32/Win32.h"

bool GetLocalTimeAndZone(LocalTimeAndZone& now)
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD dwZone = ::GetTimeZoneInformation(&zone);
    if (dwZone == TIME_ZONE_ID_INVALID) {
        return false;
    }
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    now.nYear = local.wYear;
    now.nMonth = local.wMonth;
    now.nDay = local.wDay;
    now.nHour = local.wHour;
    now.nMinute = local.wMinute;
    now.nSecond = local.wSecond;
    // The system's biases: UTC = local time + Bias + StandardBias or DaylightBias.
    now.bDaylight = dwZone == TIME_ZONE_ID_DAYLIGHT;
    now.lBias = zone.Bias + zone.StandardBias;
    // Just the shift against standard time: a DaylightBias of -60 with a StandardBias of 0 gives
    // -60.
    now.lDaylightBias = zone.DaylightBias - zone.StandardBias;
    return true;
}
