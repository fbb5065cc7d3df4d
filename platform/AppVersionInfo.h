#pragma once
// Reads string values of the program's own version resource.
#include <string>

class CAppVersionInfo {
public:
    CAppVersionInfo() = default;
    virtual ~CAppVersionInfo() = default;

    // The normalised "ProductVersion" ("1.0" in this release); cached.
    std::string GetProductVersion();
    // "Version " + normalised "FileVersion" + " (Build " + "SpecialBuild" + ")"; cached.
    std::string GetVersionText();
    // The value, or an empty text when the resource or the value is missing. A null module
    // means the program's own resources.
    std::string QueryVersionString(const char* pszModule, const std::string& strName);

    static std::string NormalizeVersionText(const std::string& strText);

private:
    std::string m_strVersionText;
    std::string m_strProductVersion;
};
