#pragma once
// A file's bytes read-only in memory without copying them: the pages come straight from the
// file cache, so a 25 MB scanned page costs neither a read pass nor a heap block.
#include <cstddef>
#include <string>

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // False (an errno code in GetLastError; EISDIR for anything but a regular file) when the
    // file cannot be opened or mapped.
    // An empty file maps to no bytes and succeeds.
    bool Open(const std::string& strPath);
    void Close();
    const unsigned char* GetData() const { return m_pData; }
    std::size_t GetSize() const { return m_nSize; }
    int GetLastError() const { return m_nError; }

private:
    const unsigned char* m_pData = nullptr;
    std::size_t m_nSize = 0;
    int m_nError = 0;
};
