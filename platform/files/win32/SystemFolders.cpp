/*
 * Asks Windows for its folders and returns them as UTF-8 with a closing backslash, or empty on
 * failure.
 */
#include "platform/files/SystemFolders.h"

#include "platform/win32/Win32.h"

namespace {

std::string WithSeparator(const std::wstring& folder)
{
    if (folder.empty()) {
        return "";
    }
    const std::string strFolder = win32::Utf8(folder);
    return strFolder.back() == '\\' ? strFolder : strFolder + "\\";
}

template <typename Get> std::string Folder(Get get)
{
    std::wstring folder(MAX_PATH, L'\0');
    UINT n = get(folder.data(), static_cast<UINT>(folder.size()));
    // On success n excludes the final zero: "C:\Windows\System32" gives 19. When the buffer is too
    // small, n is the size needed including that zero, hence the second call.
    if (n >= folder.size()) {
        folder.resize(n);
        n = get(folder.data(), static_cast<UINT>(folder.size()));
    }
    folder.resize(n < folder.size() ? n : 0);
    return WithSeparator(folder);
}

}  // namespace

std::string GetSystemLibraryFolder()
{
    return Folder([](wchar_t* p, UINT n) { return ::GetSystemDirectoryW(p, n); });
}

std::string GetSystemRootFolder()
{
    return Folder([](wchar_t* p, UINT n) { return ::GetWindowsDirectoryW(p, n); });
}
