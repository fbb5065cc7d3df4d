/*
 * Answers where the program and the user's data live from /proc, the environment and the password
 * database, holds a file lock as the single-instance guard, and starts xdg-open for an address.
 * GetModuleFolder cuts down the path from GetModuleFilePath, and CNamedMutex puts its lock file in
 * RuntimeFolder. The guard lasts as long as its CNamedMutex object lives.
 */
#include "platform/Process.h"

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
    // readlink adds no terminating zero, so the length comes from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetModuleFolder()
{
    std::string path = GetModuleFilePath();
    std::size_t slash = path.rfind('/');
    // /opt/zavo/zavo gives /opt/zavo/; an empty path gives ./, the current folder.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool GetAppDataFolder(std::string& strFolder)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value counts as unset.
    if (config != nullptr && config[0] == '/') {
        strFolder = config;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        return false;
    }
    strFolder = std::string(home) + "/.config";
    return true;
}

namespace {
std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return runtime;
    }
    std::string folder = "/tmp/zavo-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return folder;
}
}  // namespace

CNamedMutex::CNamedMutex(const std::string& strName, DWORD& dwLastError)
{
    dwLastError = 0;
    std::string path = RuntimeFolder() + "/" + strName + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        dwLastError = static_cast<DWORD>(errno);
        return;
    }
    // The lock, not the file, is the mutex: it vanishes with the process however it ends.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // The descriptor stays open after a refused lock, so the caller must go by dwLastError;
        // closing it later does not release the other holder's lock.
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
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open hands the address to the browser and returns; reap it on a thread of its own
    // so that no zombie is left and the caller does not wait.
    std::thread([pid]() {
        // pid is captured by value, since the thread can outlive this call.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
