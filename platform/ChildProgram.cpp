#include "platform/ChildProgram.h"

#include "platform/ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void CloseIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads what is there into strInto, dropping bytes past the limit; closes fd at end of file.
void Drain(int& fd, std::string& strInto)
{
    char buffer[16384];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        CloseIfOpen(fd);
        return;
    }
    const std::size_t nRoom = kMaxProgramOutput - strInto.size();
    strInto.append(buffer, std::min(nRoom, static_cast<std::size_t>(n)));
}

int ExitCodeOf(int nStatus)
{
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

}  // namespace

CProgramRun RunProgram(const std::string& strProgram, const std::vector<std::string>& args, int nTimeoutMs)
{
    CProgramRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        run.strError = std::string("pipe: ") + std::strerror(errno);
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) CloseIfOpen(*fd);
        return run;
    }
    std::vector<char*> argv = ChildArgv(strProgram, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The caller's sockets and files (a listening endpoint, the log) stay out of the child.
    CloseChildDescriptorsFrom(actions, 3);
    posix_spawnattr_t attr;
    InitChildSignals(attr);
    pid_t pid = -1;
    int nResult = ::posix_spawnp(&pid, strProgram.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseIfOpen(outPipe[1]);
    CloseIfOpen(errPipe[1]);
    if (nResult != 0) {
        run.strError = strProgram + ": " + std::strerror(nResult);
        CloseIfOpen(outPipe[0]);
        CloseIfOpen(errPipe[0]);
        return run;
    }
    run.bStarted = true;

    // One poll over both pipes and the process descriptor, which becomes readable when the child
    // ends: a child that closes its output early is still waited for, and output that a
    // grandchild keeps open holds the run no longer than its time limit.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    bool bEnded = false;
    while (!bEnded || outPipe[0] >= 0 || errPipe[0] >= 0) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0) {
            run.bTimedOut = true;
            break;
        }
        pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {bEnded ? -1 : pidfd, POLLIN, 0}};
        int n = ::poll(fds, 3, static_cast<int>(nLeft));
        if (n < 0 && errno != EINTR) {
            run.bTimedOut = true;
            break;
        }
        if (n <= 0) {
            continue;
        }
        if (fds[0].revents != 0) Drain(outPipe[0], run.strOutput);
        if (fds[1].revents != 0) Drain(errPipe[0], run.strErrors);
        if (fds[2].revents != 0) bEnded = true;
        // Without a process descriptor (an old kernel), the end of both pipes marks the end.
        if (pidfd < 0 && outPipe[0] < 0 && errPipe[0] < 0) bEnded = true;
    }
    CloseIfOpen(outPipe[0]);
    CloseIfOpen(errPipe[0]);
    CloseIfOpen(pidfd);
    if (run.bTimedOut) {
        ::kill(pid, SIGKILL);
    }
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    run.nExitCode = run.bTimedOut ? -1 : ExitCodeOf(nStatus);
    return run;
}
