#pragma once
// A small strict JSON checker for answers the tests receive: the grammar of RFC 8259 (one value,
// optional white space around it), nothing more lenient. Bytes of 0x80 and above inside strings
// are taken as they are.
#include <string_view>

// True when text is exactly one JSON value; otherwise pszWhy (when given) says what broke first.
bool IsValidJson(std::string_view text, const char** pszWhy = nullptr);
