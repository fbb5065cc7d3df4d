#pragma once
// The form of a helper channel's messages (platform/process/HelperChannel.h): one type byte and
// its fields; integers 32-bit little-endian, texts and byte strings a 32-bit length and their
// bytes. Each helper's protocol names its own types. Inline, like the channel's users' own
// copies of the platform files: the TWAIN manager library and the helpers take it as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CHelperMessageWriter {
public:
    explicit CHelperMessageWriter(std::uint8_t nType) { m_data.push_back(nType); }
    CHelperMessageWriter& Int(std::int32_t n)
    {
        auto u = static_cast<std::uint32_t>(n);
        for (int i = 0; i < 4; ++i) {
            m_data.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        }
        return *this;
    }
    CHelperMessageWriter& Text(const std::string& s)
    {
        Int(static_cast<std::int32_t>(s.size()));
        m_data.insert(m_data.end(), s.begin(), s.end());
        return *this;
    }
    const std::vector<std::uint8_t>& Get() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// Reads fields in order; any read past the end makes IsOk false (and yields zeros).
class CHelperMessageReader {
public:
    explicit CHelperMessageReader(const std::vector<std::uint8_t>& data) : m_data(data) { }
    bool IsEmpty() const { return m_data.empty(); }
    std::uint8_t TypeByte() const { return m_data.empty() ? 0 : m_data[0]; }
    std::int32_t Int()
    {
        if (!m_bOk || m_nAt > m_data.size() || m_data.size() - m_nAt < 4) {
            m_bOk = false;
            return 0;
        }
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            u |= std::uint32_t{m_data[m_nAt + i]} << (8 * i);
        }
        m_nAt += 4;
        return static_cast<std::int32_t>(u);
    }
    std::string Text()
    {
        const std::int32_t n = Int();
        if (!m_bOk || n < 0 || static_cast<std::size_t>(n) > m_data.size() - m_nAt) {
            m_bOk = false;
            return {};
        }
        std::string s(m_data.begin() + static_cast<std::ptrdiff_t>(m_nAt),
                      m_data.begin() + static_cast<std::ptrdiff_t>(m_nAt) + n);
        m_nAt += static_cast<std::size_t>(n);
        return s;
    }
    bool IsOk() const { return m_bOk; }

private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_nAt = 1;
    bool m_bOk = true;
};
