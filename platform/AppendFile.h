#pragma once
// A private file that only grows, for the action log. It opens only a regular file of this user,
// never through a symbolic link and without waiting on a FIFO put in its place, and keeps it at
// mode 0600. Each Append is one write(2) on an O_APPEND descriptor, so an entry is in the file
// whole or not at all, whoever else appends to it.
#include <cstdint>
#include <string>

class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens strPath, creating it with mode 0600 when missing, and tightens an existing file's mode
    // to 0600. False (an errno code in GetLastError) for a symbolic link, a FIFO, a device, a
    // folder or a file of another user.
    bool Open(const std::string& strPath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // False when the bytes did not all reach the file (disk full); a part that did is taken back.
    bool Append(const std::string& strBytes);
    // Empties the file in place.
    bool Truncate();
    // True while strPath still names this file (nobody has renamed or replaced it).
    bool IsAt(const std::string& strPath) const;
    // The file's size now, other writers' bytes included; 0 when closed.
    std::uint64_t GetSize() const;
    int GetLastError() const { return m_nError; }

private:
    int m_fd = -1;
    int m_nError = 0;
};

// Renames strFrom to strTo, replacing a file strTo (a link is renamed itself, never followed).
// False with an errno code in nError.
bool ReplaceFile(const std::string& strFrom, const std::string& strTo, int& nError);
