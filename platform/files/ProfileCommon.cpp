/*
 * Builds integer reads on the string read, holds the one process-wide profile and picks its
 * default path.
 */
#include "platform/files/Profile.h"

#include "platform/process/Process.h"

#include <cstdlib>
#include <vector>

int CProfile::GetProfileInt(const std::string& strSection, const std::string& strKey, int nDefault) const
{
    std::string value = GetProfileString(strSection, strKey, std::string());
    if (value.empty()) {
        return nDefault;
    }
    char* end = nullptr;
    // Base 0 heeds prefixes: "0x10" gives 16, "010" gives 8; "12abc" gives 12, and "abc" gives
    // nDefault.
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
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    // Only a dot after the last separator starts an extension: "/opt/app.d/tool" becomes
    // "/opt/app.d/tool.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path + ".ini";
}
