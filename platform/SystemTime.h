#pragma once
// Calendar time split into fields, as the HTTP date lines and the parsed If-Modified-Since use it.
#include <cstdint>

struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;  // 1..12
    std::uint16_t wDayOfWeek = 0;  // 0 = Sunday
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

// The current time in UTC.
void GetSystemTime(SYSTEMTIME& st);
// Reads an HTTP date in any of its three forms (RFC 1123, RFC 850, asctime); false when the
// text is none of them.
bool ParseHttpDate(const char* pszText, SYSTEMTIME& st);
