#include "platform/files/Profile.h"

#include "platform/win32/Win32.h"

// The system's own profile functions read the file at each call (and cache it themselves), with
// their rules: names without regard to case, the first of two equal keys, quotes around a value
// removed.

void CProfile::SetPath(const std::string& strPath)
{
    m_strPath = strPath;
    m_values.clear();
}

std::string CProfile::GetProfileString(const std::string& strSection, const std::string& strKey,
                                       const std::string& strDefault) const
{
    if (m_strPath.empty()) {
        return strDefault;
    }
    // A name without a folder would be looked for in the Windows folder.
    const std::wstring path = win32::Wide(m_strPath);
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) {
        return strDefault;
    }
    full.resize(n);
    // The system would trim a default given to it; a marker no value holds tells "missing".
    const wchar_t* const kMissing = L"\x01";
    const std::wstring section = win32::Wide(strSection);
    const std::wstring key = win32::Wide(strKey);
    std::wstring value(256, L'\0');
    for (;;) {
        n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, value.data(),
                                       static_cast<DWORD>(value.size()), full.c_str());
        if (n + 1 < value.size() || value.size() >= (1u << 20)) {
            break;
        }
        value.resize(value.size() * 4);  // cut short: the value is longer than the buffer
    }
    value.resize(n);
    return value == kMissing ? strDefault : win32::Utf8(value);
}
