/*
 * Reads facts about the running machine straight from Windows and hands them back as plain
 * integers and UTF-8 strings. Functions that some systems lack are looked up by name in modules
 * already loaded, so their absence is an ordinary failure rather than a program that will not
 * start. Registry reads share one way of opening a key, and each caller closes the key it gets. No
 * state is kept between calls.
 */
#include "platform/win32/SystemQueries.h"

#include "platform/win32/Win32.h"

#include <vector>

namespace win32 {
namespace {
// RtlGetVersion is ntdll's, outside the import libraries' reach on older systems: looked up.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
// GetProductInfo came with Vista: looked up as well, so the program still starts before it.
using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// Stops at the first zero or at nMax, so a fixed array filled to its end without a terminator is
// not read past.
std::string Narrow(const wchar_t* psz, std::size_t nMax)
{
    std::size_t n = 0;
    while (n < nMax && psz[n] != L'\0') {
        ++n;
    }
    return Utf8(std::wstring(psz, n));
}

// Asks for the 64-bit view so that a 32-bit process is not redirected to its own branch. Any
// failure, denied access included, comes back as null; otherwise the caller must close the key.
HKEY OpenMachineKey(const std::string& strKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(strKey).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &hKey) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return hKey;
}
}  // namespace

bool QueryVersion(VersionRecord& version)
{
    OSVERSIONINFOEXW osvi{};
    // The size tells the system that this is the extended record; without it the service pack
    // numbers, suite and product type would not be filled in.
    osvi.dwOSVersionInfoSize = sizeof osvi;
    bool bOk = false;
    if (HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll")) {
        auto pRtlGetVersion =
            reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(hNtdll, "RtlGetVersion")));
        // RtlGetVersion returns an NTSTATUS, where 0 is success, unlike the BOOL of GetVersionExW
        // below.
        bOk = pRtlGetVersion != nullptr && pRtlGetVersion(&osvi) == 0;
    }
    if (!bOk) {
        // Starts again from a clean record, so nothing from the failed attempt mixes with the
        // fallback's answer.
        osvi = OSVERSIONINFOEXW{};
        osvi.dwOSVersionInfoSize = sizeof osvi;
        bOk = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi)) != FALSE;
    }
    if (!bOk) {
        return false;
    }
    version.dwMajor = osvi.dwMajorVersion;
    version.dwMinor = osvi.dwMinorVersion;
    version.dwBuild = osvi.dwBuildNumber;
    version.dwPlatformId = osvi.dwPlatformId;
    version.strServicePack = Narrow(osvi.szCSDVersion, sizeof osvi.szCSDVersion / sizeof osvi.szCSDVersion[0]);
    version.wServicePackMajor = osvi.wServicePackMajor;
    version.wServicePackMinor = osvi.wServicePackMinor;
    version.wSuiteMask = osvi.wSuiteMask;
    version.wProductType = osvi.wProductType;
    return true;
}

bool QueryProductType(unsigned long dwMajor, unsigned long dwMinor, unsigned long dwServicePackMajor,
                      unsigned long dwServicePackMinor, unsigned long& dwProductType)
{
    // Zeroed first, so each failing path below leaves 0.
    dwProductType = 0;
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    if (hKernel == nullptr) {
        return false;
    }
    auto pGetProductInfo =
        reinterpret_cast<GetProductInfoFn>(reinterpret_cast<void*>(::GetProcAddress(hKernel, "GetProductInfo")));
    DWORD dwType = 0;
    if (pGetProductInfo == nullptr ||
        !pGetProductInfo(dwMajor, dwMinor, dwServicePackMajor, dwServicePackMinor, &dwType)) {
        return false;
    }
    dwProductType = dwType;
    return true;
}

std::uint16_t NativeArchitecture()
{
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    return si.wProcessorArchitecture;
}

int SystemMetric(int nIndex)
{
    return ::GetSystemMetrics(nIndex);
}

bool MachineKeyExists(const std::string& strKey)
{
    HKEY hKey = OpenMachineKey(strKey);
    if (hKey == nullptr) {
        return false;
    }
    ::RegCloseKey(hKey);
    return true;
}

// A key that cannot be opened is reported as ERROR_FILE_NOT_FOUND, whatever the cause. On any
// error bytes is left as it was.
long QueryMachineValue(const std::string& strKey, const std::string& strName, unsigned long& dwType, std::string& bytes)
{
    HKEY hKey = OpenMachineKey(strKey);
    if (hKey == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    const std::wstring name = Wide(strName);
    std::vector<BYTE> data;
    DWORD cb = 0;
    // With no buffer given, this only asks for the size, which arrives in cb.
    LONG result = ::RegQueryValueExW(hKey, name.c_str(), nullptr, &dwType, nullptr, &cb);
    // A value may grow between the two calls: asked again until it fits.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        // One wide character more than asked for, so the buffer is never empty, even for a value
        // of no bytes. When the value has grown, cb holds the new size for the next round.
        data.resize(cb + sizeof(wchar_t));
        cb = static_cast<DWORD>(data.size());
        result = ::RegQueryValueExW(hKey, name.c_str(), nullptr, &dwType, data.data(), &cb);
        if (result == ERROR_SUCCESS) {
            break;
        }
    }
    ::RegCloseKey(hKey);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        // Stored as UTF-16, with or without its terminating zero: given as UTF-8 text with one.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), cb / sizeof(wchar_t));
        // Drops however many zeros were stored, so exactly one ends the result: "abc" stored as 6
        // or as 8 bytes gives 4 bytes either way.
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        bytes = Utf8(text);
        bytes += '\0';
    } else {
        // Other types keep their stored bytes; cb, not the buffer's size, sets the length, which
        // leaves out the spare room.
        bytes.assign(reinterpret_cast<const char*>(data.data()), cb);
    }
    return ERROR_SUCCESS;
}

}  // namespace win32
