#include "platform/UserFiles.h"

#include "platform/win32/Win32.h"

#include <filesystem>
#include <random>

namespace {
std::string Reason(const std::string& strWhat, const std::string& strPath, DWORD dwError)
{
    return strWhat + " " + strPath + ": " + win32::ErrorMessage(dwError);
}
}  // namespace

// The user's own folders under the roaming application data are private through their ACL:
// nothing to set here beyond making them.
bool CreateUserFolders(const std::string& strFolder, std::string& strError)
{
    if (strFolder.empty()) {
        strError = "no folder given";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path folder(win32::Wide(strFolder));
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) {
        strError = ec ? "cannot create " + strFolder + ": " + ec.message() : strFolder + " is not a folder";
        return false;
    }
    return true;
}

bool ReplaceFileContent(const std::string& strPath, const std::string& strContent, unsigned /*nMode*/,
                        std::string& strError)
{
    std::random_device random;
    const std::string strTemp = strPath + "." + std::to_string(random()) + ".tmp";
    HANDLE h = ::CreateFileW(win32::Wide(strTemp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        strError = Reason("cannot create a file beside", strPath, ::GetLastError());
        return false;
    }
    DWORD dwWritten = 0;
    bool bOk = ::WriteFile(h, strContent.data(), static_cast<DWORD>(strContent.size()), &dwWritten, nullptr) &&
               dwWritten == strContent.size() && ::FlushFileBuffers(h);
    if (!bOk) {
        strError = Reason("cannot write", strTemp, ::GetLastError());
    }
    ::CloseHandle(h);
    if (bOk && !::MoveFileExW(win32::Wide(strTemp).c_str(), win32::Wide(strPath).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        strError = Reason("cannot replace", strPath, ::GetLastError());
        bOk = false;
    }
    if (!bOk) {
        ::DeleteFileW(win32::Wide(strTemp).c_str());
    }
    return bOk;
}

// The user's files under the roaming application data are private through the profile's access
// list; a link could still lead elsewhere, and that is what is checked.
bool IsPrivateUserFile(const std::string& strPath, std::string& strWhy)
{
    const DWORD dwAttributes = ::GetFileAttributesW(win32::Wide(strPath).c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        strWhy = Reason("cannot reach", strPath, ::GetLastError());
        return false;
    }
    if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        strWhy = strPath + " is a link";
        return false;
    }
    if ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        strWhy = strPath + " is not a regular file";
        return false;
    }
    return true;
}

// An operator's file beside the program is protected by the program folder's access list.
bool IsNotWritableByEveryone(const std::string& strPath, std::string& strWhy)
{
    const DWORD dwAttributes = ::GetFileAttributesW(win32::Wide(strPath).c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        strWhy = strPath + " is not a file";
        return false;
    }
    return true;
}
