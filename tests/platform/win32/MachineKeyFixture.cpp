/*
 * Keeps one registry key per object and writes values into it through a single function that opens
 * and closes the key each time. The stored path doubles as the sign of success: it is set only
 * once the key exists, and while it is empty the setters return false and the destructor deletes
 * nothing.
 */
#include "tests/platform/win32/MachineKeyFixture.h"

#include "platform/win32/Win32.h"

#include <atomic>

namespace {
std::atomic<int> g_nKeys{0};
}

TestMachineKey::TestMachineKey()
{
    // The process id keeps concurrent runs apart, the counter the objects within one run: the
    // first path ends in -0, the next in -1.
    const std::string strPath =
        "Software\\Zavo-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(g_nKeys++);
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(strPath).c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &hKey, nullptr) == ERROR_SUCCESS) {
        ::RegCloseKey(hKey);
        m_strPath = strPath;
    }
}

TestMachineKey::~TestMachineKey()
{
    if (!m_strPath.empty()) {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::Wide(m_strPath).c_str());
    }
}

bool TestMachineKey::Set(const std::string& strName, unsigned long dwType, const void* pData, unsigned long cbData)
{
    HKEY hKey = nullptr;
    // Asks for the 64-bit view, as the creation does, so that a 32-bit build opens the same key.
    if (m_strPath.empty() || ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(m_strPath).c_str(), 0,
                                             KEY_SET_VALUE | KEY_WOW64_64KEY, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    const LONG result =
        ::RegSetValueExW(hKey, win32::Wide(strName).c_str(), 0, dwType, static_cast<const BYTE*>(pData), cbData);
    ::RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

bool TestMachineKey::SetDword(const std::string& strName, unsigned long dwValue)
{
    const DWORD value = dwValue;
    return Set(strName, REG_DWORD, &value, sizeof value);
}

bool TestMachineKey::SetText(const std::string& strName, const std::string& strText)
{
    const std::wstring text = win32::Wide(strText);
    // The size is in bytes and includes the terminator: "4.0.30319" has 9 units, so (9 + 1) * 2 =
    // 20.
    return Set(strName, REG_SZ, text.c_str(), static_cast<unsigned long>((text.size() + 1) * sizeof(wchar_t)));
}

bool TestMachineKey::SetBinary(const std::string& strName, const std::string& bytes)
{
    return Set(strName, REG_BINARY, bytes.data(), static_cast<unsigned long>(bytes.size()));
}
