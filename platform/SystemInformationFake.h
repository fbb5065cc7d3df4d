#pragma once
// A machine described by a test: the version record and which of the two record sizes the
// version query accepts, the architecture, system metrics and registry values.
#include "platform/SystemInformation.h"
#include "platform/SystemInformationRegistry.h"

#include <map>
#include <string>

class CFakeSystemInformation : public CSystemInformation {
public:
    // The record the version query gives (its size field is ignored).
    OSVERSIONINFOEXA m_osvi;
    bool m_bAcceptExtended = true;
    bool m_bAcceptBasic = true;
    std::uint16_t m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    std::map<int, int> m_metrics;
    // GetProductInfo's answer; unset, the query fails as before Vista.
    bool m_bProductInfo = false;
    DWORD m_dwProductType = 0;
    CRegistryStore m_registry;

    // Fills m_osvi's common fields.
    void SetVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, DWORD dwBuild, const std::string& strCSDVersion,
                    std::uint8_t wProductType = 0, std::uint16_t wSuiteMask = 0);

    bool GetVersionEx(OSVERSIONINFOEXA& osvi) override;
    void GetNativeSystemInfo(SYSTEM_INFO& si) override;
    int GetSystemMetrics(int nIndex) override;
    bool GetProductInfo(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePackMajor, DWORD dwServicePackMinor,
                        DWORD& dwProductType) override;
    bool RegKeyExists(const std::string& strKey) override;
    LONG RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType, unsigned char* pData,
                       DWORD& cbData) override;
};
