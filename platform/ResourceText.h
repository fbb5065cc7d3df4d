#pragma once
// Reading the small line-based text formats of our menu and dialog resources.
#include <charconv>
#include <string_view>

// Without blanks and tabs around it (and a carriage return at its end).
inline std::string_view TrimResourceText(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits off the first word of a line; the rest is left trimmed.
inline std::string_view TakeResourceWord(std::string_view& s)
{
    s = TrimResourceText(s);
    std::size_t n = s.find_first_of(" \t");
    std::string_view word = s.substr(0, n);
    s = n == std::string_view::npos ? std::string_view() : TrimResourceText(s.substr(n));
    return word;
}

// Splits off the first word as a decimal number; false when it is not one.
template <class T> bool TakeResourceNumber(std::string_view& s, T& value)
{
    std::string_view word = TakeResourceWord(s);
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}
