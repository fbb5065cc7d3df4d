#pragma once
// The modules build their JSON answers by concatenation; every string value goes through here
// first, so that a device name or a system text cannot break the answer's syntax.
#include <string>
#include <string_view>

// The text as the inside of a JSON string: quote and backslash escaped, control characters as
// \n, \r, \t, \b, \f or \u00XX, and "<", ">", "&" as \u003c, \u003e, \u0026 (the same value
// for every JSON reader, and no markup for a browser that renders the answer); every other byte,
// 0x80 and above included (UTF-8), unchanged. A text that needs no escape comes back as it is.
std::string EscapeJsonString(std::string_view text);
