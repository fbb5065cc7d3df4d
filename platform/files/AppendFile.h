#pragma once
// A private file that only grows, for the action log. It opens only a regular file of this user,
// never through a symbolic link and without waiting on a FIFO put in its place, and keeps it at
// mode 0600 (on Windows the user's own folder keeps it private). Each Append is one write at the
// file's end (write(2) on an O_APPEND descriptor), so an entry is in the file
// whole or not at all, whoever else appends to it.
#include "platform/Types.h"

#include <cstdint>
#include <string>

class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens strPath, creating it with mode 0600 when missing, and tightens an existing file's mode
    // to 0600. False (the system's error code in GetLastError) for a symbolic link, a FIFO, a device, a
    // folder or a file of another user.
    bool Open(const std::string& strPath);
    void Close();
    bool IsOpen() const { return m_file != kNoNativeHandle; }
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
    // The end of Open: keeps the opened file, or closes it when its checks failed (nError).
    bool Adopt(NativeHandle file, int nError);

    NativeHandle m_file = kNoNativeHandle;
    int m_nError = 0;
};

// The system's text for an error code of the functions here.
std::string FileErrorText(int nError);

// Renames strFrom to strTo, replacing a file strTo (a link is renamed itself, never followed).
// False with the system's error code in nError.
bool ReplaceFile(const std::string& strFrom, const std::string& strTo, int& nError);
