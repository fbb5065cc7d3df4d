#include "platform/process/Process.h"

#include "platform/win32/Win32.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

std::string GetModuleFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return std::string();
        }
        if (n < path.size()) {
            path.resize(n);
            return win32::Utf8(path);
        }
        path.resize(path.size() * 2);  // cut short: the path is longer than the buffer
    }
}

std::string GetModuleFolder()
{
    std::string path = GetModuleFilePath();
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

bool GetAppDataFolder(std::string& strFolder)
{
    PWSTR pPath = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &pPath);
    const bool bOk = SUCCEEDED(hr) && pPath != nullptr && pPath[0] != L'\0';
    if (bOk) {
        strFolder = win32::Utf8(pPath);
    }
    ::CoTaskMemFree(pPath);
    return bOk;
}

// The user's own data (the endpoint's certificate among them) roams with the user, as the log does.
bool GetUserDataHome(std::string& strFolder)
{
    return GetAppDataFolder(strFolder);
}

// The name lives in the session's namespace: one instance per logon session. The existence of
// the mutex is the guard; nobody needs to own it. No folder is involved, so no temporary root.
CNamedMutex::CNamedMutex(const std::string& strName, DWORD& dwLastError, const std::string& /*strTempRoot*/)
{
    ::SetLastError(ERROR_SUCCESS);
    m_fd = ::CreateMutexW(nullptr, FALSE, win32::Wide(strName).c_str());
    dwLastError = ::GetLastError();
}

CNamedMutex::~CNamedMutex()
{
    if (m_fd != kNoNativeHandle) {
        ::CloseHandle(m_fd);
    }
}

bool ShellOpenAddress(const std::string& strAddress)
{
    // The address is the file to open, never part of a command line.
    const HINSTANCE h =
        ::ShellExecuteW(nullptr, L"open", win32::Wide(strAddress).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(h) > 32;
}

unsigned long GetOwnProcessId()
{
    return ::GetCurrentProcessId();
}

void EndProcessNow(int nStatus)
{
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(nStatus));
    ::ExitProcess(static_cast<UINT>(nStatus));  // not reached: TerminateProcess does not return for itself
}
