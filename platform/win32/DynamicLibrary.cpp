// The functions of platform/DynamicLibrary.h. That header is not included here: its HMODULE (an
// opaque pointer) and the system's are different types of the same name, so this file defines
// the functions with the header's types spelled out; a definition that drifted from its
// declaration would leave the callers' references unresolved at link time.
#include "platform/win32/Win32.h"

#undef LoadLibrary

namespace {
// Trivial per-thread state: mingw-w64's emulated thread-local storage is freed before the
// destructors of thread_local objects run, so a thread_local std::string would be used after
// its memory is gone when a thread ends.
thread_local DWORD t_dwError = ERROR_SUCCESS;
thread_local char t_szWhat[260];

void NoteError(const std::string& strWhat)
{
    t_dwError = ::GetLastError();
    const std::size_t n = strWhat.copy(t_szWhat, sizeof t_szWhat - 1);
    t_szWhat[n] = '\0';
}

std::string FolderOf(HMODULE hModule)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(hModule, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return "";
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string strPath = win32::Utf8(path);
    const std::size_t nSlash = strPath.find_last_of("\\/");
    return nSlash == std::string::npos ? std::string(".\\") : strPath.substr(0, nSlash + 1);
}
}  // namespace

void* LoadLibrary(const std::string& strPath)
{
    // The library's own folder is searched for the libraries it needs, not the program's.
    HMODULE h = ::LoadLibraryExW(win32::Wide(strPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (h == nullptr) {
        NoteError(strPath);
    }
    return h;
}

void* GetProcAddress(void* hModule, const char* pszName)
{
    if (hModule == nullptr || pszName == nullptr) {
        return nullptr;
    }
    FARPROC p = ::GetProcAddress(static_cast<HMODULE>(hModule), pszName);
    if (p == nullptr) {
        NoteError(pszName);
    }
    return reinterpret_cast<void*>(p);
}

bool FreeLibrary(void* hModule)
{
    return hModule != nullptr && ::FreeLibrary(static_cast<HMODULE>(hModule)) != FALSE;
}

std::string GetLibraryError()
{
    // Read once, as dlerror() is.
    if (t_dwError == ERROR_SUCCESS) {
        return "";
    }
    const std::string strError = std::string(t_szWhat) + ": " + win32::ErrorMessage(t_dwError);
    t_dwError = ERROR_SUCCESS;
    return strError;
}

std::string GetModuleFolderOf(const void* pAddress)
{
    // No file holds address 0, though the system would name the program for it.
    HMODULE h = nullptr;
    if (pAddress == nullptr ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(pAddress), &h)) {
        return "";
    }
    return FolderOf(h);
}
