#pragma once
// The system's version record, architecture, metrics and machine registry in plain types of our
// own: the system's headers take the information interface's names (OSVERSIONINFOEXA, REG_SZ,
// GetVersionEx, ...) for themselves, so the file that includes them cannot see ours.
#include <cstdint>
#include <string>

namespace win32 {

struct VersionRecord {
    unsigned long dwMajor = 0;
    unsigned long dwMinor = 0;
    unsigned long dwBuild = 0;
    unsigned long dwPlatformId = 0;
    std::string strServicePack;  // "Service Pack 1", UTF-8
    std::uint16_t wServicePackMajor = 0;
    std::uint16_t wServicePackMinor = 0;
    std::uint16_t wSuiteMask = 0;
    std::uint8_t wProductType = 0;
};

// The true version (RtlGetVersion, which no compatibility shim bends), else GetVersionEx's.
bool QueryVersion(VersionRecord& version);
// GetProductInfo's product type; false where kernel32 has none (before Vista) or it fails.
bool QueryProductType(unsigned long dwMajor, unsigned long dwMinor, unsigned long dwServicePackMajor,
                      unsigned long dwServicePackMinor, unsigned long& dwProductType);
std::uint16_t NativeArchitecture();
int SystemMetric(int nIndex);

// Keys below HKEY_LOCAL_MACHINE, "\\"-separated, in the machine's own (64-bit) view.
bool MachineKeyExists(const std::string& strKey);
// The value's type and bytes; texts as UTF-8 with their terminating zero. The system's error
// code (0 for success, 2 for a missing key or value).
long QueryMachineValue(const std::string& strKey, const std::string& strName, unsigned long& dwType,
                       std::string& bytes);

}  // namespace win32
