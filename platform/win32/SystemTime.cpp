#include "platform/SystemTime.h"

#include "platform/SystemTimeFields.h"

#include <chrono>
#include <iomanip>
#include <locale>
#include <sstream>

// The C runtime's calendar functions and the C++ library's time reader (the C runtime has no
// strptime). The system's own GetSystemTime and SYSTEMTIME share our names, so this file does
// without the system's headers.

void GetSystemTime(SYSTEMTIME& st)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    sys::UtcFieldsOfTime(t, tm);
    SystemTimeFromTm(tm, static_cast<unsigned>(ms < 0 ? ms + 1000 : ms), st);
}

namespace sys {

bool ReadTime(const char* pszText, const char* pszFormat, std::tm& tm)
{
    // Names are English whatever the user's locale.
    std::istringstream in(pszText);
    in.imbue(std::locale::classic());
    in >> std::get_time(&tm, pszFormat);
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

std::time_t TimeOfUtcFields(std::tm& tm)
{
    return _mkgmtime(&tm);
}

void UtcFieldsOfTime(std::time_t t, std::tm& tm)
{
    // time_t is 32 bits wide in a 32-bit program, the 64-bit call's argument always 64.
    const __time64_t t64 = t;
    _gmtime64_s(&tm, &t64);
}

}  // namespace sys
