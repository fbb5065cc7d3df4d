/*
 * Creates folder chains and replaces files through a temporary neighbour. The replacement must run
 * in the order create, set mode, write, flush, close, rename: the old content stays under its name
 * until the new one is complete. Failures leave their reason in strError.
 */
#include "platform/files/UserFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Reason(const std::string& strWhat, const std::string& strPath)
{
    // Reads errno, so it must be called before another system call can change it.
    return strWhat + " " + strPath + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& strContent)
{
    const char* p = strContent.data();
    std::size_t nLeft = strContent.size();
    while (nLeft > 0) {
        // A write may take only part of the bytes: p and nLeft move on by what was taken, and the
        // loop offers the rest.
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
        // The search starts at 1 to skip a leading slash: "/a/b" gives "/a", then "/a/b", where
        // nEnd is npos and substr takes the whole string.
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
    // stat follows links, so a symbolic link to a folder is accepted.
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
    // The temporary name shares the target's folder because rename cannot cross file systems.
    std::string strTemp = strPath + ".XXXXXX";
    // mkstemp creates the file for its owner only; the mode asked for is set before any byte.
    int fd = ::mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0) {
        strError = Reason("cannot create a file beside", strPath);
        return false;
    }
    bool bOk = ::fchmod(fd, static_cast<mode_t>(nMode)) == 0 && WriteAll(fd, strContent) && ::fsync(fd) == 0;
    if (!bOk) {
        strError = Reason("cannot write", strTemp);
    }
    // close can still report a failed write. The descriptor is closed in either case, but an
    // earlier reason is not overwritten.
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
