#pragma once
// What the information module asks of the machine: the Windows version record, the native
// processor architecture, a few system metrics and read-only values under HKEY_LOCAL_MACHINE.
// Two implementations: the host (platform/SystemInformationHost.h), which on Linux answers
// honestly that there is no Windows version data, and a fake that tests fill
// (platform/SystemInformationFake.h). The record layouts keep the sizes the version query is
// known by: 148 bytes for the basic record, 156 for the extended one.
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char szCSDVersion[128] = {};
    // Extended part: present only when dwOSVersionInfoSize is the extended size.
    std::uint16_t wServicePackMajor = 0;
    std::uint16_t wServicePackMinor = 0;
    std::uint16_t wSuiteMask = 0;
    std::uint8_t wProductType = 0;
    std::uint8_t wReserved = 0;
};

constexpr DWORD kOsVersionInfoSize = 148;
constexpr DWORD kOsVersionInfoExSize = 156;
static_assert(sizeof(OSVERSIONINFOEXA) == kOsVersionInfoExSize, "extended version record size");
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == kOsVersionInfoSize, "basic version record size");

struct SYSTEM_INFO {
    std::uint16_t wProcessorArchitecture = 0;
};

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr std::uint8_t VER_NT_WORKSTATION = 1;
constexpr std::uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr std::uint8_t VER_NT_SERVER = 3;

constexpr std::uint16_t VER_SUITE_ENTERPRISE = 0x0002;
constexpr std::uint16_t VER_SUITE_DATACENTER = 0x0080;
constexpr std::uint16_t VER_SUITE_PERSONAL = 0x0200;
constexpr std::uint16_t VER_SUITE_BLADE = 0x0400;
constexpr std::uint16_t VER_SUITE_WH_SERVER = 0x8000;

constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_MIPS = 1;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ALPHA = 2;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_PPC = 3;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ALPHA64 = 7;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr int SM_TABLETPC = 86;
constexpr int SM_MEDIACENTER = 87;
constexpr int SM_SERVERR2 = 89;

// Registry value types and the results of a value query.
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_MORE_DATA = 234;

class CSystemInformation {
public:
    virtual ~CSystemInformation() = default;

    // Fills osvi up to its dwOSVersionInfoSize, which must be the basic or the extended size.
    // False when that size is refused or there is no version data at all.
    virtual bool GetVersionEx(OSVERSIONINFOEXA& osvi) = 0;
    // The architecture of the machine, not of this build (a 32-bit build on a 64-bit system
    // still sees the 64-bit architecture).
    virtual void GetNativeSystemInfo(SYSTEM_INFO& si) = 0;
    // Zero for a metric the system does not have.
    virtual int GetSystemMetrics(int nIndex) = 0;
    // The product type (PRODUCT_PROFESSIONAL, ...) the system names for itself, as GetProductInfo
    // gives it for the version and service pack asked about. False where there is no such query
    // (Linux; Windows before Vista).
    virtual bool GetProductInfo(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePackMajor, DWORD dwServicePackMinor,
                                DWORD& dwProductType) = 0;

    // Read-only access below HKEY_LOCAL_MACHINE. Key paths are separated by "\\"; keys and
    // value names compare without regard to case, as the registry does.
    virtual bool RegKeyExists(const std::string& strKey) = 0;
    // Copies the value into pData (cbData bytes of room) and sets dwType and cbData to its type
    // and size. ERROR_FILE_NOT_FOUND for a missing key or value; ERROR_MORE_DATA, with cbData
    // set to the size needed, when the room is too small. Texts are stored with their
    // terminating zero, as in the registry.
    virtual LONG RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType,
                               unsigned char* pData, DWORD& cbData) = 0;
};
