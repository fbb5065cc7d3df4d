/*
 * Implements the log file on a descriptor in append mode, so the kernel picks the end of the file
 * at each write. Open checks the descriptor it already holds rather than the path, then hands it
 * with the outcome to Adopt, which keeps or closes it. The other methods test m_file first and
 * answer a closed file with an error, zero or false.
 */
#include "platform/files/AppendFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CAppendFile::Open(const std::string& strPath)
{
    Close();
    // Non-blocking only for the open itself: a FIFO without a reader would block it for good.
    const int fd =
        ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        m_nError = errno;
        return false;
    }
    // The checks run in order and the first failure decides the code; the mode is touched only
    // once the file is known to be regular and owned by this user.
    struct stat st { };
    int nError = 0;
    if (::fstat(fd, &st) != 0) {
        nError = errno;
    } else if (!S_ISREG(st.st_mode)) {
        nError = EINVAL;
    } else if (st.st_uid != ::geteuid()) {
        nError = EPERM;
    } else if ((st.st_mode & 07777) != (S_IRUSR | S_IWUSR) && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        nError = errno;
    } else {
        // The flag was wanted for the open alone, so it is cleared while the other status flags,
        // O_APPEND among them, are kept.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            nError = errno;
        }
    }
    return Adopt(fd, nError);
}

void CAppendFile::Close()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
}

bool CAppendFile::Append(const std::string& strBytes)
{
    if (m_file < 0) {
        m_nError = EBADF;
        return false;
    }
    ssize_t n = 0;
    do {
        // EINTR means that nothing was written yet, so repeating the call cannot double the entry.
        n = ::write(m_file, strBytes.data(), strBytes.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(strBytes.size())) {
        // Success leaves m_nError as it was: read it only after a false.
        return true;
    }
    // A short write sets no errno, so it is reported as a full disk.
    m_nError = n < 0 ? errno : ENOSPC;
    if (n > 0) {
        // O_APPEND left the offset just past the part written: cut the file back to where it began.
        const off_t end = ::lseek(m_file, 0, SEEK_CUR);
        if (end < n || ::ftruncate(m_file, end - n) != 0) {
            // Nothing more to do: the write's own error is the one reported.
        }
    }
    return false;
}

bool CAppendFile::Truncate()
{
    if (m_file < 0 || ::ftruncate(m_file, 0) != 0) {
        m_nError = m_file < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

std::uint64_t CAppendFile::GetSize() const
{
    struct stat st { };
    if (m_file < 0 || ::fstat(m_file, &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool CAppendFile::IsAt(const std::string& strPath) const
{
    struct stat open { };
    struct stat named { };
    // Device and inode together identify a file. lstat looks at the name itself, so a symbolic
    // link at strPath does not match even when it leads to this file.
    return m_file >= 0 && ::fstat(m_file, &open) == 0 && ::lstat(strPath.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool ReplaceFile(const std::string& strFrom, const std::string& strTo, int& nError)
{
    if (std::rename(strFrom.c_str(), strTo.c_str()) != 0) {
        nError = errno;
        return false;
    }
    nError = 0;
    return true;
}

std::string FileErrorText(int nError)
{
    return std::strerror(nError);
}
