#pragma once
// The small text helpers every layer shares: printf-style formatting into a string, trimming
// white space, comparing without regard to letter case.
#include <string>
#include <string_view>

// printf formatting of any length.
std::string FormatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Without the blanks, tabs, carriage returns and line feeds at both ends.
std::string_view TrimWhiteSpace(std::string_view text);
// Equal when the ASCII letters are compared without their case.
bool EqualsNoCase(std::string_view a, std::string_view b);
