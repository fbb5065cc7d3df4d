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

bool ParseHttpDate(const char* pszText, SYSTEMTIME& st)
{
    if (pszText == nullptr) {
        return false;
    }
    for (const char* pszFormat : kHttpDateFormats) {
        std::tm tm{};
        const char* pEnd = strptime(pszText, pszFormat, &tm);
        if (pEnd != nullptr && *pEnd == '\0') {
            // Normalises the fields and fills in the day of the week.
            time_t t = timegm(&tm);
            if (t == static_cast<time_t>(-1)) {
                return false;
            }
            std::tm norm{};
            gmtime_r(&t, &norm);
            SystemTimeFromTm(norm, 0, st);
            return true;
        }
    }
    return false;
}
