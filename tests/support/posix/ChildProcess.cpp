/*
 * Starts a program with a merged environment, chosen standard files and passed descriptors, then
 * signals it, waits for it and keeps its exit status. m_pid is positive from a successful start
 * until the child is reaped, and the methods decide by it whether there is a child at all. Reaping
 * happens in WaitForExit alone, which IsRunning and the destructor go through as well. Start reads
 * m_passed, so descriptors to hand over must be registered before it is called.
 */
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && IsRunning()) {
        ::kill(m_pid, SIGKILL);
        WaitForExit(5000);
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& stderrFile,
                         const std::string& stdoutFile)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        std::size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            merged[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : env) {
        merged[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) {
        envStrings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    // The pointers lead into envStrings, which must be complete by now: a later push_back could
    // move the strings. The same holds for argStrings below.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!stdoutFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!stderrFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // File actions run in the order they were added, so a passed descriptor wins over a file
    // opened above on the same number.
    for (const auto& [parentFd, childFd] : m_passed) {
        posix_spawn_file_actions_adddup2(&actions, parentFd, childFd);
    }
    // The child starts with no signals blocked, whatever the test runner blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&m_pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn leaves the pid unspecified on failure; -1 makes WaitForExit return at once
        // and Signal refuse.
        m_pid = -1;
        return false;
    }
    m_exitCode = -1;
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    return true;
}

bool ChildProcess::WaitForExit(int timeoutMs)
{
    if (m_pid <= 0) {
        return true;
    }
    // The process descriptor becomes readable when the child ends: one poll() is the wait.
    if (m_pidfd >= 0) {
        pollfd p{m_pidfd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // A negative timeout would make poll() wait for ever, so a deadline already past
            // counts as 0.
            const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n > 0) {
                break;
            }
            if (n == 0 || errno != EINTR) {
                return false;
            }
        }
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, m_pidfd >= 0 ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        return false;  // no process descriptor and the child still runs
    }
    // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives 137.
    m_exitCode = r == m_pid ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : m_exitCode;
    // Once reaped, the pid may be given to another process, so Signal must not use it again.
    m_pid = -1;
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    return true;
}

bool ChildProcess::Signal(int sig)
{
    return m_pid > 0 && ::kill(m_pid, sig) == 0;
}

// Not a pure query: a child that has ended is reaped here and its exit status stored.
bool ChildProcess::IsRunning()
{
    if (m_pid <= 0) {
        return false;
    }
    return !WaitForExit(0);
}
