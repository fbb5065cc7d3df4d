#include "platform/files/AppendFile.h"

#include "platform/win32/Win32.h"

namespace {
// Shared for deleting too: the log is renamed while it is open when it reaches its size limit.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The same file index on the same volume. A rename keeps a file on its volume, and Wine reports no
// volume for a handle whose file has been renamed: a volume of 0 is not compared.
bool SameFile(HANDLE hA, HANDLE hB)
{
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return ::GetFileInformationByHandle(hA, &a) && ::GetFileInformationByHandle(hB, &b) &&
           (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber || a.dwVolumeSerialNumber == 0 ||
            b.dwVolumeSerialNumber == 0) &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}
}  // namespace

bool CAppendFile::Open(const std::string& strPath)
{
    Close();
    // A reparse point (a link) is opened itself, never followed, and then refused below.
    HANDLE h =
        ::CreateFileW(win32::Wide(strPath).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                      kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_nError = static_cast<int>(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int nError = 0;
    if (!::GetFileInformationByHandle(h, &info)) {
        nError = static_cast<int>(::GetLastError());
    } else if (::GetFileType(h) != FILE_TYPE_DISK ||
               (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        nError = ERROR_INVALID_PARAMETER;
    }
    return Adopt(h, nError);
}

void CAppendFile::Close()
{
    if (m_file != kNoNativeHandle) {
        ::CloseHandle(m_file);
        m_file = kNoNativeHandle;
    }
}

bool CAppendFile::Append(const std::string& strBytes)
{
    if (m_file == kNoNativeHandle) {
        m_nError = ERROR_INVALID_HANDLE;
        return false;
    }
    // An offset of all ones writes at the end of the file as it is at that moment, whoever else
    // appends: the same as O_APPEND.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD dwWritten = 0;
    const BOOL bOk = ::WriteFile(m_file, strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwWritten, &at);
    if (bOk && dwWritten == strBytes.size()) {
        return true;
    }
    m_nError = bOk ? ERROR_DISK_FULL : static_cast<int>(::GetLastError());
    if (dwWritten > 0) {
        // Cut the file back to where the entry began.
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(m_file, &size) && size.QuadPart >= dwWritten) {
            FILE_END_OF_FILE_INFO end{};
            end.EndOfFile.QuadPart = size.QuadPart - dwWritten;
            ::SetFileInformationByHandle(m_file, FileEndOfFileInfo, &end, sizeof(end));
        }
    }
    return false;
}

bool CAppendFile::Truncate()
{
    FILE_END_OF_FILE_INFO end{};
    if (m_file == kNoNativeHandle || !::SetFileInformationByHandle(m_file, FileEndOfFileInfo, &end, sizeof(end))) {
        m_nError = m_file == kNoNativeHandle ? ERROR_INVALID_HANDLE : static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

std::uint64_t CAppendFile::GetSize() const
{
    LARGE_INTEGER size{};
    if (m_file == kNoNativeHandle || !::GetFileSizeEx(m_file, &size)) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool CAppendFile::IsAt(const std::string& strPath) const
{
    if (m_file == kNoNativeHandle) {
        return false;
    }
    HANDLE h = ::CreateFileW(win32::Wide(strPath).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool bSame = SameFile(m_file, h);
    ::CloseHandle(h);
    return bSame;
}

bool ReplaceFile(const std::string& strFrom, const std::string& strTo, int& nError)
{
    if (!::MoveFileExW(win32::Wide(strFrom).c_str(), win32::Wide(strTo).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        nError = static_cast<int>(::GetLastError());
        return false;
    }
    nError = 0;
    return true;
}

std::string FileErrorText(int nError)
{
    return win32::ErrorMessage(static_cast<DWORD>(nError));
}
