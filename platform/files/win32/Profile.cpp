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

namespace {

// The file's full path: a name without a folder would be looked for in the Windows folder.
bool FullPathOf(const std::string& strPath, std::wstring& full)
{
    const std::wstring path = win32::Wide(strPath);
    full.assign(MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) {
        return false;
    }
    full.resize(n);
    return true;
}

}  // namespace

std::string CProfile::GetProfileString(const std::string& strSection, const std::string& strKey,
                                       const std::string& strDefault) const
{
    std::wstring full;
    if (m_strPath.empty() || !FullPathOf(m_strPath, full)) {
        return strDefault;
    }
    // The system would trim a default given to it; a marker no value holds tells "missing".
    const wchar_t* const kMissing = L"\x01";
    const std::wstring section = win32::Wide(strSection);
    const std::wstring key = win32::Wide(strKey);
    std::wstring value(256, L'\0');
    DWORD n = 0;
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

std::vector<std::string> CProfile::GetSectionNames() const
{
    std::wstring full;
    if (m_strPath.empty() || !FullPathOf(m_strPath, full)) {
        return {};
    }
    // The names come one after another, each ended by a zero, the list by a second zero.
    std::wstring buffer(4096, L'\0');
    DWORD n = 0;
    for (;;) {
        n = ::GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), full.c_str());
        if (n + 2 < buffer.size() || buffer.size() >= (1u << 20)) {
            break;
        }
        buffer.resize(buffer.size() * 4);
    }
    std::vector<std::string> names;
    for (size_t start = 0; start < n;) {
        const size_t end = buffer.find(L'\0', start);
        if (end == std::wstring::npos || end == start) {
            break;
        }
        names.push_back(win32::Utf8(buffer.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}
