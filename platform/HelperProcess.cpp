/*
 * Starts a helper program joined to its parent by a socket pair and passes messages over that
 * stream, each a four-byte length, low byte first, and then its bytes. Sending and receiving both
 * end in TransferPieces, which waits for the socket and moves what it will take until the pieces
 * are done. CHelperProcess keeps the parent's end in m_fd and forwards to the free functions.
 * Start comes first and succeeds once per object; End and Kill both collect the child through
 * Reap, while the socket stays open until the destructor.
 */
#include "platform/HelperProcess.h"

#include "platform/ChildStart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kHelperSendBufferBytes = 4 * 1024 * 1024;

// Waits for the descriptor; Ok when ready.
ChannelResult WaitFor(int fd, short events, int nTimeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, nTimeoutMs < 0 ? -1 : nTimeoutMs);
        if (n > 0) {
            return ChannelResult::Ok;
        }
        if (n == 0) {
            return ChannelResult::Timeout;
        }
        if (errno != EINTR) {
            return ChannelResult::Failed;
        }
    }
}

// Sends or receives the pieces in full, with as few calls as the socket allows.
ChannelResult TransferPieces(int fd, bool bSend, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    constexpr std::size_t kMaxVectors = 64;
    std::size_t nPiece = 0;
    std::size_t nDone = 0;  // bytes of pPieces[nPiece] already moved
    for (;;) {
        // Steps over finished and empty pieces, so a receive asks for at least one byte and its
        // zero result can only mean that the peer has closed.
        while (nPiece < nPieces && nDone == pPieces[nPiece].nLength) {
            ++nPiece;
            nDone = 0;
        }
        if (nPiece == nPieces) {
            return ChannelResult::Ok;
        }
        // The time limit covers each wait for the socket, not the whole transfer, so a slow peer
        // that keeps moving bytes does not time out.
        ChannelResult r = WaitFor(fd, bSend ? POLLOUT : POLLIN, nTimeoutMs);
        if (r != ChannelResult::Ok) {
            return r;
        }
        iovec vectors[kMaxVectors];
        std::size_t nVectors = 0;
        for (std::size_t i = nPiece; i < nPieces && nVectors < kMaxVectors; ++i) {
            const std::size_t nSkip = i == nPiece ? nDone : 0;
            if (pPieces[i].nLength > nSkip) {
                vectors[nVectors++] = iovec{pPieces[i].pData + nSkip, pPieces[i].nLength - nSkip};
            }
        }
        msghdr header{};
        header.msg_iov = vectors;
        header.msg_iovlen = nVectors;
        // MSG_DONTWAIT keeps a full or empty socket from blocking past the poll's limit;
        // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into EPIPE.
        ssize_t n = bSend ? sendmsg(fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT) : recvmsg(fd, &header, MSG_DONTWAIT);
        if (n == 0 && !bSend) {
            return ChannelResult::Closed;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return errno == EPIPE || errno == ECONNRESET ? ChannelResult::Closed : ChannelResult::Failed;
        }
        auto nMoved = static_cast<std::size_t>(n);
        // A call may stop inside a piece: with pieces of 4 and 10 bytes and 6 moved, the first is
        // finished and nDone is 2 in the second, so the next round asks for its last 8 bytes.
        while (nMoved > 0) {
            const std::size_t nStep = std::min(nMoved, pPieces[nPiece].nLength - nDone);
            nDone += nStep;
            nMoved -= nStep;
            if (nDone == pPieces[nPiece].nLength) {
                ++nPiece;
                nDone = 0;
            }
        }
    }
}

ChannelResult SendAll(int fd, const std::uint8_t* pData, std::size_t nLength, int nTimeoutMs)
{
    const ChannelPiece piece{const_cast<std::uint8_t*>(pData), nLength};
    return TransferPieces(fd, true, &piece, 1, nTimeoutMs);
}

ChannelResult ReceiveAll(int fd, std::uint8_t* pData, std::size_t nLength, int nTimeoutMs)
{
    const ChannelPiece piece{pData, nLength};
    return TransferPieces(fd, false, &piece, 1, nTimeoutMs);
}

// 70000 becomes 112, 17, 1, 0: the shifts fix the byte order whatever the machine's own.
std::array<std::uint8_t, 4> LengthPrefix(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

}  // namespace

ChannelResult SendChannelMessage(int fd, const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    const ChannelPiece piece{const_cast<std::uint8_t*>(message.data()), message.size()};
    return SendChannelPieces(fd, &piece, 1, nTimeoutMs);
}

ChannelResult SendChannelPieces(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    std::size_t nTotal = 0;
    for (std::size_t i = 0; i < nPieces; ++i) {
        nTotal += pPieces[i].nLength;
    }
    // Refused before the prefix goes out, so the stream is still at a message boundary; a failure
    // after that can leave it inside a message.
    if (nTotal > kMaxChannelMessage) {
        return ChannelResult::Failed;
    }
    std::array<std::uint8_t, 4> prefix = LengthPrefix(static_cast<std::uint32_t>(nTotal));
    ChannelResult r = SendAll(fd, prefix.data(), prefix.size(), nTimeoutMs);
    if (r != ChannelResult::Ok) {
        return r;
    }
    return TransferPieces(fd, true, pPieces, nPieces, nTimeoutMs);
}

ChannelResult ReceiveChannelMessage(int fd, std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    std::uint32_t n = 0;
    ChannelResult r = ReceiveChannelLength(fd, n, nTimeoutMs);
    if (r != ChannelResult::Ok) {
        return r;
    }
    // The length has passed the limit check by now, so a wrong prefix cannot ask for a buffer
    // beyond kMaxChannelMessage.
    message.resize(n);
    return ReceiveAll(fd, message.data(), n, nTimeoutMs);
}

// Leaves the body in the stream, so the caller can choose where it goes; exactly nLength bytes
// must be read before the next length.
ChannelResult ReceiveChannelLength(int fd, std::uint32_t& nLength, int nTimeoutMs)
{
    std::uint8_t prefix[4];
    ChannelResult r = ReceiveAll(fd, prefix, sizeof(prefix), nTimeoutMs);
    if (r != ChannelResult::Ok) {
        return r;
    }
    nLength = std::uint32_t{prefix[0]} | std::uint32_t{prefix[1]} << 8 | std::uint32_t{prefix[2]} << 16 |
              std::uint32_t{prefix[3]} << 24;
    return nLength > kMaxChannelMessage ? ChannelResult::Failed : ChannelResult::Ok;
}

ChannelResult ReceiveChannelBytes(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    return TransferPieces(fd, false, pPieces, nPieces, nTimeoutMs);
}

// With SIGPIPE ignored, writing to a peer that has gone gives an error instead of ending the
// process. Close-on-exec keeps the channel out of programs started from here, which would
// otherwise hold it open.
bool AdoptHelperChannel(int fd)
{
    std::signal(SIGPIPE, SIG_IGN);
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

CHelperProcess::~CHelperProcess()
{
    Kill();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CHelperProcess::Start(const std::string& strProgram, const std::vector<std::string>& args, std::string& strError)
{
    // End leaves m_fd open, so a helper that has ended cannot be started again on the same object;
    // a failed Start sets neither field and may be repeated.
    if (m_pid.load() > 0 || m_fd >= 0) {
        strError = "the helper was started already";
        return false;
    }
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        strError = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // A helper sends pages of many megabytes: room for a few of its messages lets it read on
    // while the parent is busy with the last ones (the system caps the size; a refusal is harmless).
    const int nSendBuffer = kHelperSendBufferBytes;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof(nSendBuffer));
    // dup2 onto the same number would keep close-on-exec set, so the child's end must not be 3.
    if (fds[1] == kHelperChannelFd) {
        int nMoved = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[1]);
        fds[1] = nMoved;
        if (nMoved < 0) {
            strError = std::string("fcntl: ") + std::strerror(errno);
            close(fds[0]);
            return false;
        }
    }
    std::vector<char*> argv = ChildArgv(strProgram, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kHelperChannelFd);
    posix_spawnattr_t attr;
    InitChildSignals(attr);
    pid_t pid = -1;
    int nResult = posix_spawn(&pid, strProgram.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // If the parent kept this end too, the helper's exit would not show as end of file on fds[0].
    close(fds[1]);
    if (nResult != 0) {
        strError = strProgram + ": " + std::strerror(nResult);
        close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    m_pid.store(pid);
    return true;
}

ChannelResult CHelperProcess::Send(const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    // Prefix and body go out in separate calls; without the lock two threads' messages could mix
    // in the stream.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_fd < 0) {
        return ChannelResult::Closed;
    }
    return SendChannelMessage(m_fd, message, nTimeoutMs);
}

ChannelResult CHelperProcess::Receive(std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    if (m_fd < 0) {
        return ChannelResult::Closed;
    }
    return ReceiveChannelMessage(m_fd, message, nTimeoutMs);
}

ChannelResult CHelperProcess::ReceiveLength(std::uint32_t& nLength, int nTimeoutMs)
{
    if (m_fd < 0) {
        return ChannelResult::Closed;
    }
    return ReceiveChannelLength(m_fd, nLength, nTimeoutMs);
}

ChannelResult CHelperProcess::ReceiveBytes(const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    if (m_fd < 0) {
        return ChannelResult::Closed;
    }
    return ReceiveChannelBytes(m_fd, pPieces, nPieces, nTimeoutMs);
}

bool CHelperProcess::End(int nTimeoutMs)
{
    const int pid = m_pid.load();
    if (pid <= 0) {
        return false;
    }
    // The helper reads end of file once it has taken what was sent, which can serve as its cue to
    // finish; the other direction stays open.
    shutdown(m_fd, SHUT_WR);
    // A process descriptor becomes readable when the process ends: one bounded poll, no loop.
    bool bEnded = false;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bEnded = WaitFor(pidfd, POLLIN, nTimeoutMs < 0 ? 0 : nTimeoutMs) == ChannelResult::Ok;
        close(pidfd);
    }
    // A helper still running, or one that could not be watched, is killed first, so the wait in
    // Reap does not hang on it.
    Reap(!bEnded);
    return bEnded;
}

void CHelperProcess::Kill()
{
    Reap(true);
}

void CHelperProcess::Reap(bool bKill)
{
    // Kill, wait and the clearing of m_pid share one lock: once waitpid has collected the child
    // its number may go to another process, and a later caller must find -1 here rather than
    // signal that one.
    std::lock_guard<std::mutex> guard(m_reapLock);
    int pid = m_pid.load();
    if (pid <= 0) {
        return;
    }
    if (bKill) {
        kill(pid, SIGKILL);
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    m_pid.store(-1);
}
