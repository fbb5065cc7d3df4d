/*
 * Converts between raw token bytes and the text form a cookie can carry. Decoding strips
 * percent-encoding before Base64, while encoding writes unpadded URL-safe Base64 that needs no
 * percent-encoding.
 */
#include "gateway/ClientTokenEncoding.h"

#include "http/Base64.h"

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding only: a "+" in a cookie value is Base64, not a space.
std::string PercentDecode(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both digits must lie within the value: "%2B" becomes "+" (2 * 16 + 11 = 43), while a
        // cut-off or non-hex escape is copied unchanged and left to the Base64 decoder to judge.
        if (value[i] == '%' && i + 2 < value.size()) {
            int hi = HexValue(value[i + 1]);
            int lo = HexValue(value[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}
}  // namespace

bool DecodeClientTokenValue(std::string_view value, std::string& strBytes)
{
    return DecodeBase64Token(PercentDecode(value), strBytes);
}

std::string EncodeClientTokenValue(std::string_view bytes)
{
    std::string text = EncodeBase64(bytes, BASE64_NO_PAD | BASE64_NO_CRLF);
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}
