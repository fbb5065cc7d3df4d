/*
 * Keeps registry keys and values in nested maps and answers queries from them. Writers and readers
 * both pass key paths through NormalizeKey and value names through Lower, so different spellings
 * meet at the same entry. The text and number setters only build the bytes and hand them to
 * SetValue, which adds the key first.
 */
#include "platform/SystemInformationRegistry.h"

#include "platform/SystemInformation.h"

#include <cctype>
#include <cstring>

namespace {
std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out) {
        // tolower is undefined for negative values, which a plain char above 127 may be, hence the
        // cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && Lower(s.substr(0, n)) == Lower(prefix);
}
}  // namespace

// Unifies the separators first, so that the root name can then be matched with a single backslash
// after it. "HKLM//Software/Foo/" becomes "HKLM\Software\Foo", loses its root and ends as
// "software\foo". A root name alone gives the empty path.
std::string CRegistryStore::NormalizeKey(const std::string& strKey)
{
    std::string path;
    for (char c : strKey) {
        char sep = c == '/' ? '\\' : c;
        if (sep == '\\' && (path.empty() || path.back() == '\\')) {
            continue;
        }
        path += sep;
    }
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        if (Lower(path) == Lower(root)) {
            return std::string();
        }
        std::string prefix = std::string(root) + "\\";
        if (StartsWithNoCase(path, prefix.c_str())) {
            path = path.substr(prefix.size());
            break;
        }
    }
    return Lower(path);
}

void CRegistryStore::AddKey(const std::string& strKey)
{
    std::string key = NormalizeKey(strKey);
    for (;;) {
        // Indexing creates the key if it is absent and leaves the values of an existing one alone.
        // For "a\b\c" the loop adds that key, then "a\b", then "a".
        m_keys[key];
        std::size_t sep = key.rfind('\\');
        if (sep == std::string::npos) {
            break;
        }
        key.resize(sep);
    }
}

void CRegistryStore::SetValue(const std::string& strKey, const std::string& strName, DWORD dwType,
                              const std::string& bytes)
{
    AddKey(strKey);
    Value& value = m_keys[NormalizeKey(strKey)][Lower(strName)];
    value.dwType = dwType;
    value.bytes = bytes;
}

void CRegistryStore::SetDword(const std::string& strKey, const std::string& strName, DWORD dwValue)
{
    std::string bytes(4, '\0');
    // The bytes are stored in the machine's own order.
    std::memcpy(bytes.data(), &dwValue, 4);
    SetValue(strKey, strName, REG_DWORD, bytes);
}

void CRegistryStore::SetString(const std::string& strKey, const std::string& strName, const std::string& strText)
{
    std::string bytes = strText;
    bytes.push_back('\0');
    SetValue(strKey, strName, REG_SZ, bytes);
}

void CRegistryStore::Clear()
{
    m_keys.clear();
}

bool CRegistryStore::KeyExists(const std::string& strKey) const
{
    return m_keys.count(NormalizeKey(strKey)) != 0;
}

LONG CRegistryStore::QueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                                unsigned char* pData, DWORD& cbData) const
{
    auto key = m_keys.find(NormalizeKey(strKey));
    if (key == m_keys.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto value = key->second.find(Lower(strName));
    if (value == key->second.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const Value& v = value->second;
    // cbData brings in the room and takes out the size, so the room is saved before it is
    // overwritten. A stored "abc" has 4 bytes with its zero: with room for 3, the caller gets
    // ERROR_MORE_DATA, cbData 4 and no bytes.
    DWORD nRoom = cbData;
    dwType = v.dwType;
    cbData = static_cast<DWORD>(v.bytes.size());
    if (v.bytes.size() > nRoom) {
        return ERROR_MORE_DATA;
    }
    if (!v.bytes.empty()) {
        std::memcpy(pData, v.bytes.data(), v.bytes.size());
    }
    return ERROR_SUCCESS;
}
