/*
 * Reads the clock in UTC and converts between text, calendar fields and time_t, without the local
 * time zone.
 */
#include "platform/SystemTime.h"

#include "platform/SystemTimeFields.h"

#include <cstring>
#include <ctime>
#include <sys/time.h>

void GetSystemTime(SYSTEMTIME& st)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t now = tv.tv_sec;
    std::tm tm{};
    gmtime_r(&now, &tm);
    SystemTimeFromTm(tm, static_cast<unsigned>(tv.tv_usec / 1000), st);
}

namespace sys {

bool ReadTime(const char* pszText, const char* pszFormat, std::tm& tm)
{
    const char* pEnd = strptime(pszText, pszFormat, &tm);
    // The whole text must match: anything left after the format makes it fail.
    return pEnd != nullptr && *pEnd == '\0';
}

std::time_t TimeOfUtcFields(std::tm& tm)
{
    // timegm also normalises the caller's fields in place.
    return timegm(&tm);
}

void UtcFieldsOfTime(std::time_t t, std::tm& tm)
{
    gmtime_r(&t, &tm);
}

}  // namespace sys
