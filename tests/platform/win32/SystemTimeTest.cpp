/*
 * Checks that HTTP date texts become the right UTC fields or are refused, and that the system
 * time, turned back into seconds, agrees with the C library's clock.
 */
#include "platform/SystemTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The three forms HTTP/1.1 accepts, read with the C++ library on Windows (no strptime there).
TEST(SystemTime, HttpDatesInTheirThreeFormsAndNothingElse)
{
    // The numbers are compared only where bRead is true; in refused cases they are fillers.
    struct Case {
        const char* text;
        bool bRead;
        int nYear, nMonth, nDay, nDayOfWeek, nHour;
    };
    // Two-digit years fall in either century: 94 is 1994, 04 is 2004. February 2000 has 29 days,
    // so its 31st becomes 2 March, a Thursday (4), whatever day the text names.
    const std::vector<Case> cases{
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 1994, 11, 6, 0, 8},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 1994, 11, 6, 0, 8},
        {"Sun Nov  6 08:49:37 1994", true, 1994, 11, 6, 0, 8},
        {"sun, 06 nov 1994 08:49:37 GMT", true, 1994, 11, 6, 0, 8},
        {"Sunday, 06-Nov-04 08:49:37 GMT", true, 2004, 11, 6, 6, 8},  // day of the week recomputed
        {"Mon, 31 Feb 2000 23:00:00 GMT", true, 2000, 3, 2, 4, 23},  // normalised, as timegm does
        {"yesterday", false, 0, 0, 0, 0, 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st;
        ASSERT_EQ(ParseHttpDate(c.text, st), c.bRead) << c.text;
        if (c.bRead) {
            EXPECT_EQ(st.wYear, c.nYear) << c.text;
            EXPECT_EQ(st.wMonth, c.nMonth) << c.text;
            EXPECT_EQ(st.wDay, c.nDay) << c.text;
            EXPECT_EQ(st.wDayOfWeek, c.nDayOfWeek) << c.text;
            EXPECT_EQ(st.wHour, c.nHour) << c.text;
        }
    }
    SYSTEMTIME st;
    EXPECT_FALSE(ParseHttpDate(nullptr, st));
}

TEST(SystemTime, TheSystemTimeIsUtcNow)
{
    SYSTEMTIME st;
    GetSystemTime(st);
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, SYSTEMTIME has the full year and months
    // from 1.
    fields.tm_year = st.wYear - 1900;
    fields.tm_mon = st.wMonth - 1;
    fields.tm_mday = st.wDay;
    fields.tm_hour = st.wHour;
    fields.tm_min = st.wMinute;
    fields.tm_sec = st.wSecond;
    // Takes the fields as UTC; mktime would shift them by the local zone.
    const long long llThen = static_cast<long long>(_mkgmtime(&fields));
    const long long llNow = static_cast<long long>(std::time(nullptr));
    EXPECT_LE(llThen, llNow);
    // st was read first, so it may lag behind llNow but not lead it; two seconds allow for the
    // time between the reads.
    EXPECT_GE(llThen, llNow - 2);
    EXPECT_LT(st.wMilliseconds, 1000);
}

}  // namespace
