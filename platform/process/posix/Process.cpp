#include "platform/process/Process.h"

#include "platform/process/posix/ChildStart.h"
#include "platform/files/UserFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::string GetModuleFilePath()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetModuleFolder()
{
    std::string path = GetModuleFilePath();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool GetHomeFolder(std::string& strFolder)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        return false;
    }
    strFolder = home;
    return true;
}

namespace {
// An XDG base folder: the variable when it holds an absolute path (the rules ignore a relative
// one), else the folder under the home folder.
bool XdgBaseFolder(const char* pszVariable, const char* pszUnderHome, std::string& strFolder)
{
    const char* value = std::getenv(pszVariable);
    if (value != nullptr && value[0] == '/') {
        strFolder = value;
        return true;
    }
    if (!GetHomeFolder(strFolder)) {
        return false;
    }
    strFolder += pszUnderHome;
    return true;
}
}  // namespace

bool GetAppDataFolder(std::string& strFolder)
{
    return XdgBaseFolder("XDG_CONFIG_HOME", "/.config", strFolder);
}

bool GetUserDataHome(std::string& strFolder)
{
    return XdgBaseFolder("XDG_DATA_HOME", "/.local/share", strFolder);
}

bool IsSuperUser()
{
    return ::geteuid() == 0;
}

unsigned long GetOwnProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

void EndProcessNow(int nStatus)
{
    ::_exit(nStatus);
}

namespace {
// An open descriptor of strFolder when it is a folder of this user with mode 0700 and not a link
// (made so when bCreate and it is missing), else -1 and the reason. Checked on the descriptor, so
// nothing can be swapped in between the check and the use.
int OpenPrivateFolder(const std::string& strFolder, bool bCreate, std::string& strWhy)
{
    if (bCreate) {
        ::mkdir(strFolder.c_str(), S_IRWXU);
    }
    const int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st { };
    const int nError = fd < 0 || ::fstat(fd, &st) != 0 ? errno : 0;
    if (nError == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == S_IRWXU) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    strWhy = strFolder + " is not a folder of this user with mode 0700";
    if (nError != 0) {
        strWhy += ", Error:" + std::to_string(nError);
    }
    return -1;
}

// The lock file inside the folder: created 0600, never through a link, a regular file of this user.
int OpenLockFile(int dirfd, const std::string& strName, int& nError)
{
    const int fd =
        ::openat(dirfd, strName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        nError = errno;
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        nError = EINVAL;
        return -1;
    }
    return fd;
}
}  // namespace

CNamedMutex::CNamedMutex(const std::string& strName, DWORD& dwLastError, const std::string& strTempRoot)
{
    dwLastError = 0;
    std::string strWhy;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    int dirfd = runtime != nullptr && runtime[0] == '/'
                    ? OpenPrivateFolder(runtime, false, strWhy)
                    : OpenPrivateFolder(strTempRoot + "/zavo-" + std::to_string(::getuid()), true, strWhy);
    if (dirfd < 0) {
        std::string strData;
        std::string strFallbackWhy = "the application-data folder is not known";
        std::string strFallback;
        // A new account may have no data folder yet: it is made first (0700, parents too, as the
        // log makes it later), so the lock always has its place.
        if (GetAppDataFolder(strData) && CreateUserFolders(strData, strFallbackWhy)) {
            strFallback = strData + "/zavo-run";
            dirfd = OpenPrivateFolder(strFallback, true, strFallbackWhy);
        }
        if (dirfd < 0) {
            m_strFallbackReason = "No single-instance lock: " + strWhy + ", and " + strFallbackWhy;
            dwLastError = static_cast<DWORD>(EACCES);
            return;
        }
        m_strFallbackReason = "The single-instance lock is kept in " + strFallback + ": " + strWhy;
    }
    int nError = 0;
    m_fd = OpenLockFile(dirfd, strName + ".lock", nError);
    ::close(dirfd);
    if (m_fd < 0) {
        dwLastError = static_cast<DWORD>(nError);
        return;
    }
    // The lock, not the file, is the mutex: it vanishes with the process however it ends.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        dwLastError = errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : static_cast<DWORD>(errno);
    }
}

CNamedMutex::~CNamedMutex()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ShellOpenAddress(const std::string& strAddress)
{
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(strAddress.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    CloseChildDescriptorsFrom(actions, 3);
    pid_t pid = 0;
    const int nResult = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nResult != 0) {
        return false;
    }
    // xdg-open hands the address to the browser and returns; reap it on a thread of its own
    // so that no zombie is left and the caller does not wait.
    std::thread([pid]() {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
