/*
 * Keeps the whole file in memory: SetPath parses it once into a map of sections and keys, and the
 * reads look only there, so later changes to the file show after another SetPath.
 */
#include "platform/files/Profile.h"

#include <ini.h>

namespace {
int OnValue(void* user, const char* section, const char* name, const char* value)
{
    auto* values = static_cast<std::map<std::string, std::map<std::string, std::string>>*>(user);
    (*values)[section][name] = value;
    // inih takes nonzero as success; 0 would mark the line as an error.
    return 1;
}
}  // namespace

void CProfile::SetPath(const std::string& strPath)
{
    m_strPath = strPath;
    m_values.clear();
    // A missing file is no error: every read then yields its default.
    ini_parse(strPath.c_str(), OnValue, &m_values);
}

std::string CProfile::GetProfileString(const std::string& strSection, const std::string& strKey,
                                       const std::string& strDefault) const
{
    auto s = m_values.find(strSection);
    if (s == m_values.end()) {
        return strDefault;
    }
    auto k = s->second.find(strKey);
    return k == s->second.end() ? strDefault : k->second;
}

std::vector<std::string> CProfile::GetSectionNames() const
{
    std::vector<std::string> names;
    // The map yields names in sorted order, not in the order of the file.
    for (const auto& [strSection, keys] : m_values) {
        names.push_back(strSection);
    }
    return names;
}
