/*
 * Answers the machine queries from values a test sets beforehand. The version query copies as much
 * of the stored record as the caller's size allows, metrics come from a map, and registry calls go
 * on to the in-memory store. Fields are read at query time, so a test may change them between
 * calls.
 */
#include "platform/SystemInformationFake.h"

#include <cstring>

void CFakeSystemInformation::SetVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, DWORD dwBuild,
                                        const std::string& strCSDVersion, std::uint8_t wProductType,
                                        std::uint16_t wSuiteMask)
{
    // Starting from a fresh record clears service pack numbers left in it, which no parameter here
    // sets.
    m_osvi = OSVERSIONINFOEXA();
    m_osvi.dwPlatformId = dwPlatformId;
    m_osvi.dwMajorVersion = dwMajor;
    m_osvi.dwMinorVersion = dwMinor;
    m_osvi.dwBuildNumber = dwBuild;
    // At most 127 characters are copied; the last byte stays zero from the reset, so a longer text
    // is cut but still terminated.
    std::strncpy(m_osvi.szCSDVersion, strCSDVersion.c_str(), sizeof m_osvi.szCSDVersion - 1);
    m_osvi.wProductType = wProductType;
    m_osvi.wSuiteMask = wSuiteMask;
}

bool CFakeSystemInformation::GetVersionEx(OSVERSIONINFOEXA& osvi)
{
    // Like the real query, the caller's size says how much of the record it may receive.
    DWORD dwSize = osvi.dwOSVersionInfoSize;
    if (dwSize == kOsVersionInfoExSize && m_bAcceptExtended) {
        osvi = m_osvi;
    } else if (dwSize == kOsVersionInfoSize && m_bAcceptBasic) {
        // The basic record ends before the service pack numbers, suite mask and product type.
        osvi.dwMajorVersion = m_osvi.dwMajorVersion;
        osvi.dwMinorVersion = m_osvi.dwMinorVersion;
        osvi.dwBuildNumber = m_osvi.dwBuildNumber;
        osvi.dwPlatformId = m_osvi.dwPlatformId;
        std::memcpy(osvi.szCSDVersion, m_osvi.szCSDVersion, sizeof osvi.szCSDVersion);
    } else {
        return false;
    }
    // The whole-record copy also overwrote the caller's size with the stored one, so it is put
    // back.
    osvi.dwOSVersionInfoSize = dwSize;
    return true;
}

void CFakeSystemInformation::GetNativeSystemInfo(SYSTEM_INFO& si)
{
    si.wProcessorArchitecture = m_wProcessorArchitecture;
}

int CFakeSystemInformation::GetSystemMetrics(int nIndex)
{
    // Looking up with find keeps a query from adding an entry.
    auto it = m_metrics.find(nIndex);
    return it == m_metrics.end() ? 0 : it->second;
}

bool CFakeSystemInformation::GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD& dwProductType)
{
    dwProductType = m_bProductInfo ? m_dwProductType : 0;
    return m_bProductInfo;
}

bool CFakeSystemInformation::RegKeyExists(const std::string& strKey)
{
    return m_registry.KeyExists(strKey);
}

LONG CFakeSystemInformation::RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                                           unsigned char* pData, DWORD& cbData)
{
    return m_registry.QueryValue(strKey, strName, dwType, pData, cbData);
}
