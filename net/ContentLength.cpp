/*
 * Converts a decimal length digit by digit, and writes nLength only once the whole text has
 * passed.
 */
#include "net/ContentLength.h"

#include "platform/Text.h"

#include <cctype>
#include <climits>

bool ParseContentLength(std::string_view value, int& nLength)
{
    value = TrimWhiteSpace(value);
    if (value.empty()) {
        return false;
    }
    long long llValue = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        llValue = llValue * 10 + (c - '0');
        // Tested after each digit, so llValue itself cannot overflow: 2147483648 is refused at its
        // last digit.
        if (llValue > INT_MAX) {
            return false;
        }
    }
    nLength = static_cast<int>(llValue);
    return true;
}
