/*
 * Creates private folders, replaces a file's content in one step, and judges from a file's type,
 * owner and mode whether it may be used. Each public function returns false with a readable
 * reason, built from errno where a system call failed.
 */
#include "platform/UserFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Reason(const std::string& strWhat, const std::string& strPath)
{
    return strWhat + " " + strPath + ": " + std::strerror(errno);
}

// One write may take only part of the data, so the rest is offered again until nothing is left. An
// interrupted call is repeated, a result of 0 counts as failure so the loop cannot spin, and empty
// content succeeds without a write.
bool WriteAll(int fd, const std::string& strContent)
{
    const char* p = strContent.data();
    std::size_t nLeft = strContent.size();
    while (nLeft > 0) {
        ssize_t n = ::write(fd, p, nLeft);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        nLeft -= static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

bool CreateUserFolders(const std::string& strFolder, std::string& strError)
{
    if (strFolder.empty()) {
        strError = "no folder given";
        return false;
    }
    // Each prefix ending before a slash, then the whole path.
    for (std::size_t nEnd = strFolder.find('/', 1);; nEnd = strFolder.find('/', nEnd + 1)) {
        // For "/a/b" the parts are "/a" and "/a/b": the search starts at 1, so the leading slash
        // never gives an empty part. At the last part nEnd is npos and substr takes the whole
        // path.
        const std::string strPart = strFolder.substr(0, nEnd);
        if (::mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST) {
            strError = Reason("cannot create", strPart);
            return false;
        }
        if (nEnd == std::string::npos) {
            break;
        }
    }
    // mkdir reports EEXIST for a file of that name too.
    struct stat st { };
    if (::stat(strFolder.c_str(), &st) != 0) {
        strError = Reason("cannot reach", strFolder);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        strError = strFolder + " is not a folder";
        return false;
    }
    return true;
}

bool ReplaceFileContent(const std::string& strPath, const std::string& strContent, unsigned nMode,
                        std::string& strError)
{
    std::string strTemp = strPath + ".XXXXXX";
    // mkstemp creates the file for its owner only; the mode asked for is set before any byte.
    int fd = ::mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0) {
        strError = Reason("cannot create a file beside", strPath);
        return false;
    }
    // fchmod sets exactly nMode, as the umask does not apply to it. The flush comes before the
    // rename, so the name never moves to content that is not yet on disk.
    bool bOk = ::fchmod(fd, static_cast<mode_t>(nMode)) == 0 && WriteAll(fd, strContent) && ::fsync(fd) == 0;
    if (!bOk) {
        strError = Reason("cannot write", strTemp);
    }
    // The close runs even after a failed write; testing bOk second keeps the first reason in
    // strError.
    if (::close(fd) != 0 && bOk) {
        strError = Reason("cannot write", strTemp);
        bOk = false;
    }
    if (bOk && ::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strError = Reason("cannot replace", strPath);
        bOk = false;
    }
    if (!bOk) {
        ::unlink(strTemp.c_str());
    }
    return bOk;
}

bool IsPrivateUserFile(const std::string& strPath, std::string& strWhy)
{
    // Opened without following a link, and judged on what was opened.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        strWhy = errno == ELOOP ? strPath + " is a link" : Reason("cannot open", strPath);
        return false;
    }
    struct stat st { };
    const bool bStat = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!bStat || !S_ISREG(st.st_mode)) {
        strWhy = strPath + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        // Any permission bit for group or others fails: 0600 passes, 0640 leaves 040 and is
        // refused with "0640" in the reason.
        strWhy = strPath + " is owned by another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
        strWhy = strPath + " can be read or written by other users (mode " + mode + ")";
    } else {
        return true;
    }
    return false;
}

bool IsNotWritableByEveryone(const std::string& strPath, std::string& strWhy)
{
    struct stat st { };
    if (::stat(strPath.c_str(), &st) != 0) {
        strWhy = Reason("cannot reach", strPath);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        strWhy = strPath + " is not a regular file";
        return false;
    }
    // Only the write bit for others counts: 0664 passes, 0666 does not.
    if ((st.st_mode & S_IWOTH) != 0) {
        strWhy = strPath + " can be written by every user";
        return false;
    }
    return true;
}
