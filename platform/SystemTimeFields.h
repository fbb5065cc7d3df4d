#pragma once
// What both systems' SystemTime.cpp share: the calendar fields of a std::tm in a SYSTEMTIME, and
// the three forms of an HTTP date; and what the shared reader of HTTP dates (SystemTime.cpp)
// asks of each system's.
#include "platform/SystemTime.h"

#include <cstdint>
#include <ctime>

inline void SystemTimeFromTm(const std::tm& tm, unsigned nMilliseconds, SYSTEMTIME& st)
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

// RFC 1123, RFC 850 and asctime, the three forms HTTP/1.1 accepts.
inline const char* const kHttpDateFormats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                               "%a %b %d %H:%M:%S %Y"};

namespace sys {
// The whole of pszText read as pszFormat (English names whatever the user's locale).
bool ReadTime(const char* pszText, const char* pszFormat, std::tm& tm);
// The time of UTC calendar fields; -1 when there is none.
std::time_t TimeOfUtcFields(std::tm& tm);
// The UTC calendar fields of a time.
void UtcFieldsOfTime(std::time_t t, std::tm& tm);
}  // namespace sys
