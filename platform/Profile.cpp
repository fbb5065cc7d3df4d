/*
 * Holds the settings of one ini file in memory as sections of key and value texts. SetPath parses
 * the file once, with inih calling OnValue for each pair, and the getters then search that map
 * alone, so a later change to the file shows only after another SetPath.
 */
#include "platform/Profile.h"

#include "platform/Process.h"

#include <cstdlib>
#include <ini.h>
#include <vector>

namespace {
int OnValue(void* user, const char* section, const char* name, const char* value)
{
    auto* values = static_cast<std::map<std::string, std::map<std::string, std::string>>*>(user);
    (*values)[section][name] = value;
    // inih counts a zero return as a failed line.
    return 1;
}
}  // namespace

void CProfile::SetPath(const std::string& strPath)
{
    m_strPath = strPath;
    // OnValue only adds or replaces, so values of an earlier path would otherwise linger.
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

int CProfile::GetProfileInt(const std::string& strSection, const std::string& strKey, int nDefault) const
{
    std::string value = GetProfileString(strSection, strKey, std::string());
    if (value.empty()) {
        return nDefault;
    }
    char* end = nullptr;
    // Base 0 follows the prefix: "0x10" gives 16, "010" gives 8. Text after the digits is ignored,
    // so "12ab" gives 12.
    long n = std::strtol(value.c_str(), &end, 0);
    return end == value.c_str() ? nDefault : static_cast<int>(n);
}

CProfile& GetAppProfile()
{
    static CProfile profile;
    return profile;
}

std::string GetProcessProfilePath()
{
    const std::vector<std::string>& args = GetCommandLineArgs();
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].empty() && args[i][0] != '-') {
            return args[i];
        }
    }
    std::string path = GetModuleFilePath();
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // Only a dot after the last slash starts an extension: "/opt/app.d/host" becomes
    // "/opt/app.d/host.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path + ".ini";
}
