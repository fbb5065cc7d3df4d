/*
 * Small text helpers: printf-style formatting into a string, trimming, and comparison without
 * regard to ASCII case.
 */
#include "platform/Text.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand. A
    // formatting error or empty result gives an empty string.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string strText(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(strText.data(), strText.size() + 1, pszFormat, again);
    }
    va_end(again);
    return strText;
}

std::string_view TrimWhiteSpace(std::string_view text)
{
    constexpr std::string_view kWhiteSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    // The result points into the caller's text, which must outlive it.
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}
