/*
 * Maps a file through a view whose address and size are the only state kept; the handles are
 * closed before Open returns. Open drops the former view first, so pointers from an earlier
 * GetData end there. Every Windows error passes through ErrnoOf.
 */
#include "platform/files/MappedFile.h"

#include "platform/win32/Win32.h"

#include <cerrno>

namespace {
// The interface reports errno codes, as callers compare them on every system.
int ErrnoOf(DWORD dwError)
{
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    // Codes without a counterpart above become a general input/output error.
    default: return EIO;
    }
}
}  // namespace

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const std::string& strPath)
{
    Close();
    const std::wstring path = win32::Wide(strPath);
    // Asked before opening: CreateFileW refuses a folder with "access denied" here, which would
    // come out as EACCES instead of EISDIR.
    const DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        m_nError = ErrnoOf(::GetLastError());
        return false;
    }
    if (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        m_nError = EISDIR;  // a folder or device has no page to map
        return false;
    }
    // Writing is not shared, so a file that another process holds open for writing fails with
    // EACCES, and none can open it for writing while hFile is open.
    HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        m_nError = ErrnoOf(::GetLastError());
        return false;
    }
    m_nError = 0;
    LARGE_INTEGER size{};
    // Windows cannot map a file of zero bytes, so an empty one skips the mapping and succeeds with
    // a null pointer and size 0.
    bool bOk = ::GetFileSizeEx(hFile, &size) != FALSE;
    if (!bOk) {
        m_nError = ErrnoOf(::GetLastError());
    } else if (size.QuadPart > 0) {
        // The view keeps the mapping alive; neither handle is needed once it exists.
        HANDLE hMapping = ::CreateFileMappingW(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* p = hMapping != nullptr ? ::MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (p == nullptr) {
            // Read before the CloseHandle calls below, which could replace the code.
            m_nError = ErrnoOf(::GetLastError());
            bOk = false;
        } else {
            m_pData = static_cast<const unsigned char*>(p);
            m_nSize = static_cast<std::size_t>(size.QuadPart);
        }
        if (hMapping != nullptr) {
            ::CloseHandle(hMapping);
        }
    }
    ::CloseHandle(hFile);
    return bOk;
}

void CMappedFile::Close()
{
    // Clearing both fields makes a second Close, such as the destructor's, do nothing.
    if (m_pData != nullptr) ::UnmapViewOfFile(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}
