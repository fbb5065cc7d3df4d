// Reading HTTP dates, the same on both systems; the calendar calls are each system's (posix/, win32/).
#include "platform/SystemTime.h"

#include "platform/SystemTimeFields.h"

bool ParseHttpDate(const char* pszText, SYSTEMTIME& st)
{
    if (pszText == nullptr) {
        return false;
    }
    for (const char* pszFormat : kHttpDateFormats) {
        std::tm tm{};
        if (sys::ReadTime(pszText, pszFormat, tm)) {
            // Normalises the fields and fills in the day of the week.
            const std::time_t t = sys::TimeOfUtcFields(tm);
            if (t == static_cast<std::time_t>(-1)) {
                return false;
            }
            std::tm norm{};
            sys::UtcFieldsOfTime(t, norm);
            SystemTimeFromTm(norm, 0, st);
            return true;
        }
    }
    return false;
}
