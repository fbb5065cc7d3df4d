/*
 * Checks whether a text is exactly one JSON value with optional blanks around it, and builds
 * nothing from it. It is a recursive descent parser: the first character of a value picks the
 * method that reads it, and objects and arrays come back to the same choice for their contents.
 * The methods share one read position that only moves forward, and a false result passes straight
 * up to the caller with the reason for the failure kept.
 */
#include "tests/support/JsonValidator.h"

#include <cstddef>

namespace {

class CJsonReader {
public:
    explicit CJsonReader(std::string_view text) : m_text(text) { }

    bool Document()
    {
        SkipBlanks();
        if (!Value(0)) {
            return false;
        }
        SkipBlanks();
        // Without this check a valid start would be enough: "1 2" stops at position 2 of 3 and is
        // refused here.
        return m_pos == m_text.size() || Fail("text after the value");
    }
    const char* Why() const { return m_pszWhy; }

private:
    // Bounds the recursion, so hostile or broken input cannot exhaust the stack. The outermost
    // value has depth 0, so 65 nested arrays pass and a value inside the 65th fails.
    static constexpr int kMaxDepth = 64;

    bool Fail(const char* pszWhy)
    {
        if (m_pszWhy == nullptr) {
            m_pszWhy = pszWhy;
        }
        return false;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The '\0' at the end matches no JSON token, so callers can look ahead without a bounds check
    // of their own.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    void SkipBlanks()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++m_pos;
        }
    }
    bool Literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word) {
            return Fail("unknown literal");
        }
        m_pos += word.size();
        return true;
    }
    bool Value(int nDepth)
    {
        if (nDepth > kMaxDepth) {
            return Fail("nested too deeply");
        }
        switch (Peek()) {
        case '{': return Object(nDepth);
        case '[': return Array(nDepth);
        case '"': return String();
        case 't': return Literal("true");
        case 'f': return Literal("false");
        case 'n': return Literal("null");
        default: return Number();
        }
    }
    // The elements of an object or an array, from its opening character to its closing one.
    template <class Element> bool Elements(char cClose, const char* pszNotClosed, Element element)
    {
        ++m_pos;
        SkipBlanks();
        if (Peek() == cClose) {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (!element()) {
                return false;
            }
            SkipBlanks();
            if (Peek() == ',') {
                ++m_pos;
                // An element must follow a comma: in "[1,]" the next round meets ']' and fails as
                // "not a value".
                continue;
            }
            if (Peek() == cClose) {
                ++m_pos;
                return true;
            }
            return Fail(pszNotClosed);
        }
    }
    bool Object(int nDepth)
    {
        return Elements('}', "object not closed", [&] {
            if (Peek() != '"') {
                return Fail("member name is not a string");
            }
            if (!String()) {
                return false;
            }
            SkipBlanks();
            if (Peek() != ':') {
                return Fail("no colon after a member name");
            }
            ++m_pos;
            SkipBlanks();
            return Value(nDepth + 1);
        });
    }
    bool Array(int nDepth)
    {
        return Elements(']', "array not closed", [&] { return Value(nDepth + 1); });
    }
    static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    bool String()
    {
        ++m_pos;
        for (;;) {
            if (AtEnd()) {
                return Fail("string not closed");
            }
            // Unsigned, because bytes from 0x80 up could be negative as plain char and be refused
            // below as control characters.
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return Fail("raw control character in a string");
            }
            if (c != '\\') {
                continue;
            }
            const char e = Peek();
            ++m_pos;
            if (e == 'u') {
                // Stops at the first character that is not a hex digit, the end of the text
                // included, so a cut-off escape fails.
                for (int i = 0; i < 4; ++i, ++m_pos) {
                    if (!IsHex(Peek())) {
                        return Fail("bad \\u escape");
                    }
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return Fail("bad escape");
            }
        }
    }
    bool Digits()
    {
        const std::size_t nStart = m_pos;
        while (Peek() >= '0' && Peek() <= '9') {
            ++m_pos;
        }
        return m_pos > nStart;
    }
    bool Number()
    {
        if (Peek() == '-') {
            ++m_pos;
        }
        // A leading zero stands alone: "01" ends after the 0, and the caller then refuses the 1.
        if (Peek() == '0') {
            ++m_pos;
        } else if (!Digits()) {
            return Fail("not a value");
        }
        if (Peek() == '.') {
            ++m_pos;
            if (!Digits()) {
                return Fail("no digits after the decimal point");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_pos;
            if (Peek() == '+' || Peek() == '-') {
                ++m_pos;
            }
            if (!Digits()) {
                return Fail("no digits in the exponent");
            }
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    const char* m_pszWhy = nullptr;
};

}  // namespace

bool IsValidJson(std::string_view text, const char** pszWhy)
{
    CJsonReader reader(text);
    const bool bValid = reader.Document();
    // The reason is null for valid text. Otherwise it points to a string literal, so it outlives
    // the reader.
    if (pszWhy != nullptr) {
        *pszWhy = reader.Why();
    }
    return bValid;
}
