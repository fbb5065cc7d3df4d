/*
 * Answers the machine queries on a system that is not Windows. The constructor loads the registry
 * file into the in-memory store once, and later registry queries read only that store. The
 * architecture is asked of uname at each call and translated through a prefix table, while the
 * version query and the metrics have fixed answers.
 */
#include "platform/SystemInformationHost.h"

#include <sys/utsname.h>

#include <cstring>

namespace {
struct MachineArchitecture {
    const char* pszPrefix;
    std::uint16_t wArchitecture;
};

// uname machine names, matched by prefix, first match wins.
const MachineArchitecture kMachines[] = {
    {"x86_64", PROCESSOR_ARCHITECTURE_AMD64},  {"amd64", PROCESSOR_ARCHITECTURE_AMD64},
    {"i386", PROCESSOR_ARCHITECTURE_INTEL},    {"i486", PROCESSOR_ARCHITECTURE_INTEL},
    {"i586", PROCESSOR_ARCHITECTURE_INTEL},    {"i686", PROCESSOR_ARCHITECTURE_INTEL},
    {"ia64", PROCESSOR_ARCHITECTURE_IA64},     {"aarch64", PROCESSOR_ARCHITECTURE_ARM64},
    {"arm64", PROCESSOR_ARCHITECTURE_ARM64},   {"arm", PROCESSOR_ARCHITECTURE_ARM},
    {"alpha", PROCESSOR_ARCHITECTURE_ALPHA64}, {"ppc", PROCESSOR_ARCHITECTURE_PPC},
    {"mips", PROCESSOR_ARCHITECTURE_MIPS},
};
}  // namespace

CHostSystemInformation::CHostSystemInformation() : CHostSystemInformation(GetRegistryFilePath()) { }

CHostSystemInformation::CHostSystemInformation(const std::string& strRegistryFile) : m_strRegistryFile(strRegistryFile)
{
    // Failure does not stop construction: the result and the bad line are kept for the getters.
    // The store, result and line members are already initialised when this body runs, so the load
    // may write to them.
    m_registryResult = LoadRegistryFile(m_strRegistryFile, m_registry, m_nBadLine);
}

bool CHostSystemInformation::GetVersionEx(OSVERSIONINFOEXA& osvi)
{
    (void)osvi;  // this is not Windows: there is no version record to give
    return false;
}

std::uint16_t CHostSystemInformation::ArchitectureFromMachine(const std::string& strMachine)
{
    // Order matters where one prefix begins another: "arm64" stands before "arm", or it would be
    // taken for 32-bit ARM. "armv7l" fails on "arm64" and then matches "arm".
    for (const MachineArchitecture& m : kMachines) {
        // A name shorter than the prefix compares unequal, so an empty name ends as unknown.
        if (strMachine.compare(0, std::strlen(m.pszPrefix), m.pszPrefix) == 0) {
            return m.wArchitecture;
        }
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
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

bool CHostSystemInformation::RegKeyExists(const std::string& strKey)
{
    return m_registry.KeyExists(strKey);
}

LONG CHostSystemInformation::RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                                           unsigned char* pData, DWORD& cbData)
{
    return m_registry.QueryValue(strKey, strName, dwType, pData, cbData);
}
