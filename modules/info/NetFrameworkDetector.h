#pragma once
// Finds the newest installed .NET Framework generation (1.0 up to 4.8.1) and its service pack
// from the setup keys its installers leave in the registry. Keeps nothing: every call reads
// the registry again.
#include "platform/SystemInformation.h"

#include <string>

class CNetFrameworkDetector {
public:
    explicit CNetFrameworkDetector(CSystemInformation& system) : m_system(system) { }

    // "\"netVersion\":\"<name>\", \"netServicePack\":\"<number>\""; both empty when no
    // framework is installed.
    std::string GetNetFrameworkJson();

    // The newest present generation's name and service pack text (empty, empty when none).
    void Detect(std::string& strVersion, std::string& strServicePack);

    // Splits a dotted version text into up to four numbers and compares it with a minimum.
    static bool IsVersionAtLeast(const std::string& strVersion, int nMajor, int nMinor, int nBuild, int nRevision);
    // The number after the last comma of an Active Setup version text, -1 without a comma.
    static int ServicePackFromActiveSetup(const std::string& strVersion);

private:
    // A DWORD counts only when the value is exactly four bytes.
    bool ReadDword(const char* pszKey, const char* pszName, DWORD& dwValue);
    // A text of up to 260 bytes.
    bool ReadText(const char* pszKey, const char* pszName, std::string& strText);
    bool IsInstallOne(const char* pszKey, const char* pszName);
    bool PassesVersionTest(const char* pszKey, int nMajor, int nMinor, int nBuild, int nRevision);
    // "4.5" to "4.8.1" from the full 4.x key's release number; "4.0 full" without one or below 4.5's.
    std::string FullVersionName();
    std::string ServicePackText(const char* pszKey, const char* pszName);
    std::string ServicePackTextOf10();

    // The registry the values are read from (the detector's only tie to the machine).
    CSystemInformation& m_system;
};
