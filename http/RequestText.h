#pragma once
// Text helpers of request parsing.
#include "platform/Types.h"

#include <string>

// Splits "name: value" at its first colon, both trimmed; FALSE (and both empty) without a colon.
BOOL SplitHeaderLine(const std::string& strLine, std::string& strName, std::string& strValue);
// Percent and plus decoding of a request target.
std::string UrlDecode(const std::string& strText);
// UTF-8 to the system code page, which is UTF-8 on this platform (see RequestText.cpp).
std::string Utf8ToAnsi(const std::string& strText);
