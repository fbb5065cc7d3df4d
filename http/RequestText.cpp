// Text helpers of request parsing: header line splitting, percent decoding and the conversion
// of a decoded target from UTF-8 to the system code page.
#include "http/RequestText.h"

#include "platform/Text.h"

#include <cstdint>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The system code page of this platform is UTF-8, so a character goes back out as UTF-8.
void AppendUtf8(std::string& strOut, std::uint16_t ch)
{
    // A lone surrogate half has no UTF-8 form; it becomes the replacement character.
    if (ch >= 0xD800 && ch <= 0xDFFF) {
        ch = 0xFFFD;
    }
    if (ch < 0x80) {
        strOut += static_cast<char>(ch);
    } else if (ch < 0x800) {
        strOut += static_cast<char>(0xC0 | (ch >> 6));
        strOut += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        strOut += static_cast<char>(0xE0 | (ch >> 12));
        strOut += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

BOOL SplitHeaderLine(const std::string& strLine, std::string& strName, std::string& strValue)
{
    std::size_t colon = strLine.find(':');
    if (colon == std::string::npos) {
        strName.clear();
        strValue.clear();
        return FALSE;
    }
    strName = TrimWhiteSpace(std::string_view(strLine).substr(0, colon));
    strValue = TrimWhiteSpace(std::string_view(strLine).substr(colon + 1));
    return TRUE;
}

std::string UrlDecode(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    const std::size_t n = strText.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = strText[i];
        if (c == '+') {
            strOut += ' ';
        } else if (c == '%' && i + 2 < n && HexValue(strText[i + 1]) >= 0 && HexValue(strText[i + 2]) >= 0) {
            strOut += static_cast<char>(HexValue(strText[i + 1]) * 16 + HexValue(strText[i + 2]));
            i += 2;
        } else {
            strOut += c;
        }
    }
    return strOut;
}

std::string Utf8ToAnsi(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    const std::size_t n = strText.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned b = static_cast<unsigned char>(strText[i]);
        std::uint16_t ch;
        if (b < 0x80) {
            ch = static_cast<std::uint16_t>(b);
            i += 1;
        } else if (b <= 0xDF && i + 1 < n) {
            unsigned b1 = static_cast<unsigned char>(strText[i + 1]);
            ch = static_cast<std::uint16_t>((b & 0x1F) * 64 + (b1 & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && i + 2 < n) {
            unsigned b1 = static_cast<unsigned char>(strText[i + 1]);
            unsigned b2 = static_cast<unsigned char>(strText[i + 2]);
            ch = static_cast<std::uint16_t>(b * 4096 + (b1 & 0x3F) * 64 + (b2 & 0x3F));
            i += 3;
        } else {
            // A lead byte whose continuation bytes are cut off by the end of the text.
            ch = 0xFFFD;
            i += 1;
        }
        AppendUtf8(strOut, ch);
    }
    return strOut;
}
