/*
 * Starts a helper program with one end of a socket pair as its channel and exchanges
 * length-prefixed messages with it, optionally with a descriptor beside the bytes. The sending and
 * receiving functions all end in TransferPieces, which waits with poll and moves data without
 * blocking until every piece is done. CHelperProcess adds the child's life around them: Start sets
 * m_fd and m_pid, End asks the child to finish, and Kill forces it. Both endings go through Reap,
 * which alone collects the child, while m_fd stays open until the destructor.
 */
#include "platform/process/posix/HelperProcess.h"

#include "platform/process/posix/ChildStart.h"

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
        // Hang-ups and errors on the descriptor count as ready too; the send or receive that
        // follows then reports what happened.
        if (n > 0) {
            return ChannelResult::Ok;
        }
        if (n == 0) {
            return ChannelResult::Timeout;
        }
        // A signal restarts the wait with the full time, not with what was left of it.
        if (errno != EINTR) {
            return ChannelResult::Failed;
        }
    }
}

// A descriptor travels beside the bytes as ancillary data of the call that moves them.
union DescriptorControl {
    // Gives the byte buffer the alignment that a control header needs.
    cmsghdr header;
    char bytes[CMSG_SPACE(sizeof(int))];
};

void AttachDescriptor(msghdr& header, DescriptorControl& control, int nDescriptor)
{
    header.msg_control = control.bytes;
    header.msg_controllen = sizeof(control.bytes);
    cmsghdr* pHeader = CMSG_FIRSTHDR(&header);
    pHeader->cmsg_level = SOL_SOCKET;
    pHeader->cmsg_type = SCM_RIGHTS;
    pHeader->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(pHeader), &nDescriptor, sizeof(int));
}

// Keeps the first descriptor that came (in *pDescriptor, when it holds none yet) and closes any other.
void CollectDescriptors(msghdr& header, int* pDescriptor)
{
    for (cmsghdr* p = CMSG_FIRSTHDR(&header); p != nullptr; p = CMSG_NXTHDR(&header, p)) {
        if (p->cmsg_level != SOL_SOCKET || p->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The header's length covers itself and the data: on 64-bit Linux CMSG_LEN(0) is 16, so a
        // length of 20 means one descriptor. Padding in the buffer can leave room for a second,
        // which is why the loop must be ready to close extras.
        const std::size_t nCount = (p->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < nCount; ++i) {
            int nDescriptor = -1;
            std::memcpy(&nDescriptor, CMSG_DATA(p) + i * sizeof(int), sizeof(int));
            if (*pDescriptor < 0) {
                *pDescriptor = nDescriptor;
            } else {
                close(nDescriptor);
            }
        }
    }
}

// Sends or receives the pieces in full, with as few calls as the socket allows. A descriptor to
// send (nSendDescriptor, -1 for none) goes with the first bytes; one that is received is kept
// in *pReceivedDescriptor when that is given, and dropped by the system otherwise.
ChannelResult TransferPieces(int fd, bool bSend, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs,
                             int nSendDescriptor = -1, int* pReceivedDescriptor = nullptr)
{
    // Limits the vector array on the stack; further pieces go in later passes of the loop.
    constexpr std::size_t kMaxVectors = 64;
    std::size_t nPiece = 0;
    std::size_t nDone = 0;  // bytes of pPieces[nPiece] already moved
    for (;;) {
        // Steps over finished and empty pieces. A transfer with no bytes therefore ends here
        // without waiting, and below at least one vector has a length above zero.
        while (nPiece < nPieces && nDone == pPieces[nPiece].nLength) {
            ++nPiece;
            nDone = 0;
        }
        if (nPiece == nPieces) {
            return ChannelResult::Ok;
        }
        // The time limit applies to each wait, not to the whole transfer, so every bit of progress
        // starts it again. A result other than Ok may leave part of a message moved, and the
        // caller is not told how much.
        ChannelResult r = WaitFor(fd, bSend ? POLLOUT : POLLIN, nTimeoutMs);
        if (r != ChannelResult::Ok) {
            return r;
        }
        iovec vectors[kMaxVectors];
        std::size_t nVectors = 0;
        for (std::size_t i = nPiece; i < nPieces && nVectors < kMaxVectors; ++i) {
            // Only the first unfinished piece can be partly moved; the ones after it start at
            // their beginning.
            const std::size_t nSkip = i == nPiece ? nDone : 0;
            if (pPieces[i].nLength > nSkip) {
                vectors[nVectors++] = iovec{pPieces[i].pData + nSkip, pPieces[i].nLength - nSkip};
            }
        }
        msghdr header{};
        header.msg_iov = vectors;
        header.msg_iovlen = nVectors;
        DescriptorControl control{};
        if (bSend && nSendDescriptor >= 0) {
            AttachDescriptor(header, control, nSendDescriptor);
        } else if (!bSend && pReceivedDescriptor != nullptr) {
            // Without this buffer the system discards arriving descriptors, as callers that pass
            // no pointer expect.
            header.msg_control = control.bytes;
            header.msg_controllen = sizeof(control.bytes);
        }
        // MSG_DONTWAIT keeps the call from blocking past the time limit if the readiness has gone
        // again. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a signal, and
        // MSG_CMSG_CLOEXEC keeps a received descriptor out of programs started later.
        ssize_t n = bSend ? sendmsg(fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT)
                          : recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n > 0 && bSend) {
            // Clearing it keeps a partial send from passing the same descriptor again with the
            // remaining bytes.
            nSendDescriptor = -1;  // it went with these bytes
        } else if (n > 0 && pReceivedDescriptor != nullptr) {
            CollectDescriptors(header, pReceivedDescriptor);
        }
        // Since the request was for at least one byte, zero can only mean that the peer closed its
        // end.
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
        // Spreads the moved bytes over the pieces. With pieces of 4 and 10 bytes and 7 moved, the
        // first is finished and nDone becomes 3 in the second, so the next pass starts at its
        // fourth byte.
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

ChannelResult ReceiveAll(int fd, std::uint8_t* pData, std::size_t nLength, int nTimeoutMs)
{
    const ChannelPiece piece{pData, nLength};
    return TransferPieces(fd, false, &piece, 1, nTimeoutMs);
}

// The length prefix and the message leave in one call where the socket takes them.
ChannelResult SendPiecesWithDescriptor(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nDescriptor,
                                       int nTimeoutMs)
{
    std::size_t nTotal = 0;
    for (std::size_t i = 0; i < nPieces; ++i) {
        nTotal += pPieces[i].nLength;
    }
    // Checked before anything is sent, so an oversized message leaves the stream untouched. The
    // limit also makes the cast to 32 bits lossless.
    if (nTotal > kMaxChannelMessage) {
        return ChannelResult::Failed;
    }
    std::uint8_t prefix[4];
    EncodeChannelLength(static_cast<std::uint32_t>(nTotal), prefix);
    std::vector<ChannelPiece> all;
    all.reserve(nPieces + 1);
    // The prefix goes first, so the descriptor, which travels with the first bytes, arrives while
    // the receiver reads the length.
    all.push_back(ChannelPiece{prefix, sizeof(prefix)});
    all.insert(all.end(), pPieces, pPieces + nPieces);
    return TransferPieces(fd, true, all.data(), all.size(), nTimeoutMs, nDescriptor);
}

// A descriptor arrives with the length prefix, the first bytes of its message.
ChannelResult ReceiveLengthWithDescriptor(int fd, std::uint32_t& nLength, int* pDescriptor, int nTimeoutMs)
{
    std::uint8_t prefix[4];
    const ChannelPiece piece{prefix, sizeof(prefix)};
    ChannelResult r = TransferPieces(fd, false, &piece, 1, nTimeoutMs, -1, pDescriptor);
    if (r != ChannelResult::Ok) {
        return r;
    }
    nLength = DecodeChannelLength(prefix);
    // Refused before a caller sizes a buffer by it: a broken prefix cannot cause an allocation
    // above the limit.
    return nLength > kMaxChannelMessage ? ChannelResult::Failed : ChannelResult::Ok;
}

ChannelResult ReceiveMessageWithDescriptor(int fd, std::vector<std::uint8_t>& message, int* pDescriptor, int nTimeoutMs)
{
    std::uint32_t n = 0;
    ChannelResult r = ReceiveLengthWithDescriptor(fd, n, pDescriptor, nTimeoutMs);
    if (r != ChannelResult::Ok) {
        return r;
    }
    message.resize(n);
    // Only the prefix read collects a descriptor; the body is read without a control buffer. An
    // empty message returns Ok at once.
    return ReceiveAll(fd, message.data(), n, nTimeoutMs);
}

}  // namespace

ChannelResult SendChannelMessage(int fd, const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    return SendChannelMessage(fd, message, -1, nTimeoutMs);
}

ChannelResult SendChannelMessage(int fd, const std::vector<std::uint8_t>& message, int nDescriptor, int nTimeoutMs)
{
    // ChannelPiece serves both directions and so holds a non-const pointer; sending only reads
    // through it.
    const ChannelPiece piece{const_cast<std::uint8_t*>(message.data()), message.size()};
    return SendPiecesWithDescriptor(fd, &piece, 1, nDescriptor, nTimeoutMs);
}

ChannelResult SendChannelPieces(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    return SendPiecesWithDescriptor(fd, pPieces, nPieces, -1, nTimeoutMs);
}

ChannelResult ReceiveChannelMessage(int fd, std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    return ReceiveMessageWithDescriptor(fd, message, nullptr, nTimeoutMs);
}

ChannelResult ReceiveChannelMessage(int fd, std::vector<std::uint8_t>& message, int& nDescriptor, int nTimeoutMs)
{
    nDescriptor = -1;
    ChannelResult r = ReceiveMessageWithDescriptor(fd, message, &nDescriptor, nTimeoutMs);
    // The descriptor may have come with the prefix before the body failed. Closing it here means
    // that a caller owns one only when the result is Ok.
    if (r != ChannelResult::Ok && nDescriptor >= 0) {
        close(nDescriptor);
        nDescriptor = -1;
    }
    return r;
}

void CloseReceivedDescriptor(int nDescriptor)
{
    if (nDescriptor >= 0) {
        close(nDescriptor);
    }
}

ChannelResult ReceiveChannelLength(int fd, std::uint32_t& nLength, int nTimeoutMs)
{
    return ReceiveLengthWithDescriptor(fd, nLength, nullptr, nTimeoutMs);
}

// Reads the body after ReceiveChannelLength. The pieces must add up to the length it gave, or the
// next prefix would be read from the wrong place in the stream.
ChannelResult ReceiveChannelBytes(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs)
{
    return TransferPieces(fd, false, pPieces, nPieces, nTimeoutMs);
}

bool AdoptHelperChannel(int fd)
{
    std::signal(SIGPIPE, SIG_IGN);
    // The dup2 in Start leaves close-on-exec clear on the child's end. Setting it keeps programs
    // started from here from holding the channel open after this process has gone.
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

CHelperProcess::~CHelperProcess()
{
    // Waits until the child is collected, so no zombie is left behind; it does nothing when End
    // has already done so.
    Kill();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CHelperProcess::Start(const std::string& strProgram, const std::vector<std::string>& args, std::string& strError)
{
    // m_fd stays set after End or Kill, so an object starts a helper only once.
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
        // Asks for the lowest free number from 10 up, clear of the standard streams and the
        // channel's number.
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
    // Input and output go to /dev/null, while standard error is not redirected here.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kHelperChannelFd);
    CloseChildDescriptorsFrom(actions, kHelperChannelFd + 1);
    posix_spawnattr_t attr;
    InitChildSignals(attr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so nResult is used for the text below, not
    // errno.
    int nResult = posix_spawn(&pid, strProgram.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its copy of the child's end; while it was open, the child's exit would
    // not show as a closed channel.
    close(fds[1]);
    if (nResult != 0) {
        strError = strProgram + ": " + std::strerror(nResult);
        close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    // Stored after m_fd, because End uses m_fd once it sees a positive pid.
    m_pid.store(pid);
    return true;
}

bool CHelperProcess::IsConnected() const
{
    if (m_fd < 0) {
        return false;
    }
    // Asks only about the peer's hang-up, so unread messages do not count as an event. With no
    // time to wait, 0 means still connected; a hang-up or a failed poll gives false.
    pollfd p{m_fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

ChannelResult CHelperProcess::Send(const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    return Send(message, -1, nTimeoutMs);
}

ChannelResult CHelperProcess::Send(const std::vector<std::uint8_t>& message, int nDescriptor, int nTimeoutMs)
{
    // Held for the whole message, so that messages from several threads cannot mix their prefixes
    // and bytes.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_fd < 0) {
        return ChannelResult::Closed;
    }
    return SendChannelMessage(m_fd, message, nDescriptor, nTimeoutMs);
}

// The receiving methods take no lock, so just one thread at a time may read, and a ReceiveLength
// must be followed by its ReceiveBytes before the next message.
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
    // Closes only the sending direction: the child reads the end of the stream as its sign to
    // finish, and what it still sends can arrive.
    shutdown(m_fd, SHUT_WR);
    // A process descriptor becomes readable when the process ends: one bounded poll, no loop.
    bool bEnded = false;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // A negative time means no wait here, unlike in the channel functions, where it means no
        // limit.
        bEnded = WaitFor(pidfd, POLLIN, nTimeoutMs < 0 ? 0 : nTimeoutMs) == ChannelResult::Ok;
        close(pidfd);
    }
    // A child that is still running, or could not be watched because pidfd_open failed, is killed;
    // one that ended is only collected.
    Reap(!bEnded);
    return bEnded;
}

void CHelperProcess::Kill()
{
    Reap(true);
}

void CHelperProcess::Reap(bool bKill)
{
    // Lets one thread at a time collect the child; a second one then finds -1 and returns. Because
    // m_pid is cleared only after waitpid, the kill cannot reach an unrelated process that was
    // given the same number.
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
