/*
 * Builds the escaped text in a single pass, byte by byte, so multi-byte UTF-8 sequences pass
 * through intact.
 */
#include "gateway/JsonEscape.h"

std::string EscapeJsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string strOut;
    strOut.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the "< 0x20" test
        // below; the unsigned copy prevents that.
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        case '\b': strOut += "\\b"; break;
        case '\f': strOut += "\\f"; break;
        // Markup characters too: an answer a browser renders as a page can then hold no tag.
        case '<': strOut += "\\u003c"; break;
        case '>': strOut += "\\u003e"; break;
        case '&': strOut += "\\u0026"; break;
        default:
            if (b < 0x20) {
                strOut += "\\u00";
                strOut += kHex[b >> 4];
                strOut += kHex[b & 0x0F];
            } else {
                strOut += c;
            }
        }
    }
    return strOut;
}
