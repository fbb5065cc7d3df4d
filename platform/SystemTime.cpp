#include "platform/SystemTime.h"

#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

void FromTm(const std::tm& tm, unsigned nMilliseconds, SYSTEMTIME& st)
{
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<std::uint16_t>(nMilliseconds);
}

}  // namespace

void GetSystemTime(SYSTEMTIME& st)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t now = tv.tv_sec;
    std::tm tm{};
    gmtime_r(&now, &tm);
    FromTm(tm, static_cast<unsigned>(tv.tv_usec / 1000), st);
}

bool ParseHttpDate(const char* pszText, SYSTEMTIME& st)
{
    if (pszText == nullptr) {
        return false;
    }
    // RFC 1123, RFC 850 and asctime, the three forms HTTP/1.1 accepts.
    static const char* const kFormats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                           "%a %b %d %H:%M:%S %Y"};
    for (const char* pszFormat : kFormats) {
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
            FromTm(norm, 0, st);
            return true;
        }
    }
    return false;
}
