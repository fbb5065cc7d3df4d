/*
 * Converts bytes to Base64 text and back, with one table-driven bit loop for lenient decoding and
 * another for strict. The encoder sizes its output first, writes whole 3-byte groups line by line,
 * then the 1 or 2 bytes left over. The string overloads size a buffer, hand it to the pointer
 * versions and trim it to the length reported. Both lookup tables are constants built from the
 * encoder's alphabet, so no call depends on an earlier one.
 */
#include "http/Base64.h"

#include <array>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;  // 19 groups of 4 characters: lines of 76
constexpr int kMaxSource = 536870911;

constexpr signed char kSkip = -1;

// Character to 6-bit value; standard alphabet only, or with the URL-safe pair as well.
constexpr std::array<signed char, 256> MakeDecodeTable(bool bUrlSafeToo)
{
    std::array<signed char, 256> table{};
    // Zero is the value of 'A', so the zero-filled table must be overwritten before the alphabet
    // goes in, or every foreign character would decode as 'A'.
    for (auto& v : table) v = kSkip;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    if (bUrlSafeToo) {
        table['-'] = 62;
        table['_'] = 63;
    }
    return table;
}
constexpr auto kStandardTable = MakeDecodeTable(false);
constexpr auto kTokenTable = MakeDecodeTable(true);

inline char* EncodeGroup(const unsigned char* p, char* d)
{
    const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | unsigned(p[2]);
    d[0] = kAlphabet[(v >> 18) & 0x3F];
    d[1] = kAlphabet[(v >> 12) & 0x3F];
    d[2] = kAlphabet[(v >> 6) & 0x3F];
    d[3] = kAlphabet[v & 0x3F];
    return d + 4;
}

}  // namespace

int Base64EncodedLength(int nSrcLen, DWORD dwFlags)
{
    if (nSrcLen < 0 || nSrcLen > kMaxSource) throw std::length_error("Base64EncodedLength: source too long");
    // At the largest source allowed, 4 * nSrcLen is 2147483644 and still fits an int. For 58 bytes
    // with padding and line breaks: 77, plus 1 is 78, rounded up to 80, plus 4 for line breaks
    // gives 84; the encoder reports 82.
    int r = 4 * nSrcLen / 3;
    if (!(dwFlags & BASE64_NO_PAD)) r += nSrcLen % 3;
    const int lines = r / 76;
    const int rest = r % 76;
    if (rest != 0 && rest % 4 != 0) r += 4 - rest % 4;
    if (!(dwFlags & BASE64_NO_CRLF)) r += 2 * lines + 2;
    return r;
}

bool EncodeBase64(const unsigned char* pbSrc, int nSrcLen, char* szDest, int* pnDestLen, DWORD dwFlags)
{
    if (pbSrc == nullptr || szDest == nullptr || pnDestLen == nullptr) return false;
    // A negative or oversized nSrcLen does not return false here: the length function throws.
    if (*pnDestLen < Base64EncodedLength(nSrcLen, dwFlags)) return false;
    const bool bCrLf = !(dwFlags & BASE64_NO_CRLF);

    char* d = szDest;
    const unsigned char* p = pbSrc;
    const int groups = nSrcLen / 3;
    const int lines = groups / kGroupsPerLine;
    // One pass per line plus a last one for the groups that fill no line; every pass ends
    // with CR LF, so a multiple of 19 groups leaves an empty last line before the tail.
    for (int pass = 0; pass <= lines; ++pass) {
        const int n = pass < lines ? kGroupsPerLine : groups % kGroupsPerLine;
        for (int g = 0; g < n; ++g, p += 3) d = EncodeGroup(p, d);
        if (bCrLf) {
            *d++ = '\r';
            *d++ = '\n';
        }
    }
    // Takes back the CR LF of the last pass, so the tail continues its line. The buffer must still
    // have room for it: 57 bytes put down 80 characters and report 78.
    if (bCrLf && d != szDest) d -= 2;

    const int tail = nSrcLen % 3;
    if (tail != 0) {
        // The missing bytes count as zero bits. The single byte 0x4D gives the values 19 and 16,
        // "TQ", and then "==" when padding is on.
        const unsigned v = (unsigned(p[0]) << 16) | (tail == 2 ? unsigned(p[1]) << 8 : 0u);
        *d++ = kAlphabet[(v >> 18) & 0x3F];
        *d++ = kAlphabet[(v >> 12) & 0x3F];
        if (tail == 2) *d++ = kAlphabet[(v >> 6) & 0x3F];
        if (!(dwFlags & BASE64_NO_PAD)) {
            *d++ = '=';
            if (tail == 1) *d++ = '=';
        }
    }
    *pnDestLen = static_cast<int>(d - szDest);
    return true;
}

std::string EncodeBase64(std::string_view bytes, DWORD dwFlags)
{
    std::string strText;
    int nLen = Base64EncodedLength(static_cast<int>(bytes.size()), dwFlags);
    strText.resize(static_cast<size_t>(nLen));
    // data() of an empty view may be null; the encoder wants a pointer either way.
    static const unsigned char kNone = 0;
    const auto* pb = bytes.empty() ? &kNone : reinterpret_cast<const unsigned char*>(bytes.data());
    if (!EncodeBase64(pb, static_cast<int>(bytes.size()), strText.data(), &nLen, dwFlags)) return {};
    strText.resize(static_cast<size_t>(nLen));
    return strText;
}

bool DecodeBase64(const char* szSrc, int nSrcLen, unsigned char* pbDest, int* pnDestLen)
{
    if (szSrc == nullptr || pbDest == nullptr || pnDestLen == nullptr || nSrcLen < 0) return false;
    const int nCapacity = *pnDestLen;
    int nWritten = 0;
    unsigned acc = 0;
    int bits = 0;
    for (int i = 0; i < nSrcLen; ++i) {
        const signed char v = kStandardTable[static_cast<unsigned char>(szSrc[i])];
        if (v == kSkip) continue;
        // At most 6 bits wait between characters, so acc never holds more than 12. "TW" is 19 and
        // 22: acc becomes 1238, the byte written is 1238 >> 4 = 77, and the low 4 bits, 6, wait
        // for the next character.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // On this failure *pnDestLen keeps the capacity, and the bytes already written stay in
            // pbDest.
            if (nWritten >= nCapacity) return false;
            pbDest[nWritten++] = static_cast<unsigned char>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    *pnDestLen = nWritten;
    return true;
}

bool DecodeBase64(std::string_view text, std::string& strBytes)
{
    // The text must not be a view of strBytes, which is overwritten here before the text is read.
    strBytes.assign(text.size(), '\0');
    int nLen = static_cast<int>(text.size());
    unsigned char kNone = 0;
    auto* pb = strBytes.empty() ? &kNone : reinterpret_cast<unsigned char*>(strBytes.data());
    if (!DecodeBase64(text.data() ? text.data() : "", static_cast<int>(text.size()), pb, &nLen)) {
        strBytes.clear();
        return false;
    }
    strBytes.resize(static_cast<size_t>(nLen));
    return true;
}

bool DecodeBase64Token(std::string_view text, std::string& strBytes)
{
    strBytes.clear();
    size_t nData = text.size();
    while (nData > 0 && text[nData - 1] == '=') --nData;
    const size_t nPad = text.size() - nData;
    // Padding, when sent, completes the last group; a single leftover character is no byte.
    if (nPad > 2 || (nPad != 0 && text.size() % 4 != 0) || nData % 4 == 1) return false;

    std::string out;
    // The 2 covers an unfinished last group: 2 characters give one byte, 3 give two.
    out.reserve(nData / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < nData; ++i) {
        const signed char v = kTokenTable[static_cast<unsigned char>(text[i])];
        if (v == kSkip) return false;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Handed over only after the last character passed, so a refusal midway leaves no partial
    // bytes with the caller.
    strBytes = std::move(out);
    return true;
}
