#pragma once
// The application profile: an INI file read with inih (on Windows with GetPrivateProfileString).
#include <map>
#include <string>
#include <vector>

class CProfile {
public:
    // Reads the file; a missing or unreadable file leaves the profile empty (every read gives
    // its default), which is no error.
    void SetPath(const std::string& strPath);
    const std::string& GetPath() const { return m_strPath; }

    int GetProfileInt(const std::string& strSection, const std::string& strKey, int nDefault) const;
    std::string GetProfileString(const std::string& strSection, const std::string& strKey,
                                 const std::string& strDefault) const;
    // The names of the file's sections (Firefox's profiles.ini lists one profile per section).
    std::vector<std::string> GetSectionNames() const;

private:
    std::string m_strPath;
    std::map<std::string, std::map<std::string, std::string>> m_values;
};

// The profile this process uses: the file named on its command line (the first parameter that
// is not a switch), else the executable's path with the extension ".ini".
std::string GetProcessProfilePath();

// The process-wide profile (the one the application sets at start-up).
CProfile& GetAppProfile();
