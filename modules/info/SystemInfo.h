#pragma once
// The running system's description for "getClientOSInformation": queried once, in the
// constructor, then read as texts. The rules know Windows up to Windows 11 and Server 2025;
// anything newer falls back to the generic texts.
#include "platform/SystemInformation.h"

#include <string>

class SystemInfo {
public:
    // Queries the system through the platform's system information.
    explicit SystemInfo(CSystemInformation& system);
    virtual ~SystemInfo() = default;

    std::string GetWindowsName() const;
    std::string GetEditionName() const;
    std::string GetPlatformName() const;
    std::string GetMajorVersionText() const;
    std::string GetMinorVersionText() const;
    std::string GetBuildNumberText() const;
    // Up to Windows 7 it ends with a line feed whenever version data was available, as it always
    // has; from Windows 8 on it has no control characters at all.
    std::string GetServicePackText() const;
    std::string GetBitnessText() const;

private:
    void DecideWindowsVersionEx(CSystemInformation& system);
    void DecideWindowsVersionFromRegistry(CSystemInformation& system);
    void DecideEdition();
    void DecideProductEdition(CSystemInformation& system);
    bool IsWindows8OrLater() const;
    void BuildServicePackText(CSystemInformation& system);

    int m_nWindowsVersion = 0;
    int m_nEdition = 0;
    std::string m_strServicePack;
    // Windows 8 on: GetProductInfo's edition, which takes the place of m_nEdition's text.
    std::string m_strProductEdition;
    OSVERSIONINFOEXA m_osvi;
    SYSTEM_INFO m_si;
    bool m_bVersionInfoEx = false;
};
