#include "platform/SystemInformationHost.h"

#include <sys/utsname.h>

CHostSystemInformation::CHostSystemInformation() : CHostSystemInformation(GetRegistryFilePath()) { }

CHostSystemInformation::CHostSystemInformation(const std::string& strRegistryFile) : m_strRegistryFile(strRegistryFile)
{
    m_registryResult = LoadRegistryFile(m_strRegistryFile, m_registry, m_nBadLine);
}

bool CHostSystemInformation::GetVersionEx(OSVERSIONINFOEXA& osvi)
{
    (void)osvi;  // this is not Windows: there is no version record to give
    return false;
}

void CHostSystemInformation::GetNativeSystemInfo(SYSTEM_INFO& si)
{
    // The kernel's machine name is the native one even for a 32-bit build.
    struct utsname name;
    si.wProcessorArchitecture =
        uname(&name) == 0 ? ArchitectureFromMachine(name.machine) : PROCESSOR_ARCHITECTURE_UNKNOWN;
}

int CHostSystemInformation::GetSystemMetrics(int nIndex)
{
    (void)nIndex;  // no server R2, tablet or media-center metrics on this platform
    return 0;
}

bool CHostSystemInformation::GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD& dwProductType)
{
    dwProductType = 0;  // no Windows product here
    return false;
}

bool CHostSystemInformation::RegKeyExists(const std::string& strKey)
{
    return m_registry.KeyExists(strKey);
}

LONG CHostSystemInformation::RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                                           unsigned char* pData, DWORD& cbData)
{
    return m_registry.QueryValue(strKey, strName, dwType, pData, cbData);
}
