// The running Windows machine: its version record, architecture and metrics from the system,
// its values from the real registry (the registry file is Linux's stand-in and is not read).
#include "platform/SystemInformationHost.h"

#include "platform/win32/SystemQueries.h"

#include <algorithm>
#include <cstring>

CHostSystemInformation::CHostSystemInformation() { }

CHostSystemInformation::CHostSystemInformation(const std::string& strRegistryFile) : m_strRegistryFile(strRegistryFile)
{ }

bool CHostSystemInformation::GetVersionEx(OSVERSIONINFOEXA& osvi)
{
    // The caller's size field picks the plain or the extended record; any other size is refused
    // before anything is written.
    if (osvi.dwOSVersionInfoSize != kOsVersionInfoSize && osvi.dwOSVersionInfoSize != kOsVersionInfoExSize) {
        return false;
    }
    win32::VersionRecord version;
    if (!win32::QueryVersion(version)) {
        return false;
    }
    // Kept aside because the reset below overwrites the size the caller set.
    const DWORD dwSize = osvi.dwOSVersionInfoSize;
    osvi = OSVERSIONINFOEXA();
    osvi.dwOSVersionInfoSize = dwSize;
    osvi.dwMajorVersion = version.dwMajor;
    osvi.dwMinorVersion = version.dwMinor;
    osvi.dwBuildNumber = version.dwBuild;
    osvi.dwPlatformId = version.dwPlatformId;
    // Copies at most one byte less than the field holds, so a long service pack text is cut and
    // the last byte stays as the reset left it, as the terminating zero.
    std::memcpy(osvi.szCSDVersion, version.strServicePack.data(),
                std::min(version.strServicePack.size(), sizeof osvi.szCSDVersion - 1));
    if (dwSize == kOsVersionInfoExSize) {
        osvi.wServicePackMajor = version.wServicePackMajor;
        osvi.wServicePackMinor = version.wServicePackMinor;
        osvi.wSuiteMask = version.wSuiteMask;
        osvi.wProductType = version.wProductType;
    }
    return true;
}

// Sets the architecture alone; the other fields of si keep what the caller had in them.
void CHostSystemInformation::GetNativeSystemInfo(SYSTEM_INFO& si)
{
    si.wProcessorArchitecture = win32::NativeArchitecture();
}

int CHostSystemInformation::GetSystemMetrics(int nIndex)
{
    return win32::SystemMetric(nIndex);
}

bool CHostSystemInformation::GetProductInfo(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePackMajor,
                                            DWORD dwServicePackMinor, DWORD& dwProductType)
{
    // A separate unsigned long, since the query's reference parameter may not bind to this
    // interface's DWORD. It is 0 when the query fails, and so is dwProductType.
    unsigned long dwType = 0;
    const bool bOk = win32::QueryProductType(dwMajor, dwMinor, dwServicePackMajor, dwServicePackMinor, dwType);
    dwProductType = static_cast<DWORD>(dwType);
    return bOk;
}

bool CHostSystemInformation::RegKeyExists(const std::string& strKey)
{
    return win32::MachineKeyExists(CRegistryStore::NormalizeKey(strKey));
}

// cbData is the room at pData on entry and the value's full size on return. If the value cannot be
// read, dwType and cbData stay untouched.
LONG CHostSystemInformation::RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                                           unsigned char* pData, DWORD& cbData)
{
    std::string bytes;
    unsigned long dwValueType = 0;
    const long result = win32::QueryMachineValue(CRegistryStore::NormalizeKey(strKey), strName, dwValueType, bytes);
    if (result != ERROR_SUCCESS) {
        return static_cast<LONG>(result);
    }
    dwType = dwValueType;
    const DWORD cbRoom = cbData;
    cbData = static_cast<DWORD>(bytes.size());
    // Type and size are already set here, so a caller can enlarge its buffer and ask again: a
    // 12-byte value with room for 8 returns ERROR_MORE_DATA with cbData 12 and copies nothing.
    if (bytes.size() > cbRoom) {
        return ERROR_MORE_DATA;
    }
    // An empty value skips the copy, so pData may then be null.
    if (!bytes.empty()) {
        std::memcpy(pData, bytes.data(), bytes.size());
    }
    return ERROR_SUCCESS;
}
