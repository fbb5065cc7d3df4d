#pragma once
// The one reading of a Content-Length value, shared by the request readers and the parser, so
// that where a reader ends a request and where the parser ends its body always agree.
#include <string_view>

// A plain decimal number: digits only once white space at both ends is gone, no sign, not above
// INT_MAX. False for anything else; such a request is a bad request.
bool ParseContentLength(std::string_view value, int& nLength);
