#pragma once
// A helper program of ours run as a child process that talks to its parent over a socket pair,
// in length-prefixed messages (four bytes of length, little-endian, then the message). Drivers
// that may hang or crash run in such a helper, so they cannot take the calling process with them.
// Like platform/DynamicLibrary, this file depends on nothing else of the program: the TWAIN
// manager library and the helpers compile it in.
#include "platform/process/HelperChannel.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Sends one message. A negative time waits without limit.
ChannelResult SendChannelMessage(int fd, const std::vector<std::uint8_t>& message, int nTimeoutMs);
// The same with a descriptor attached (-1: none): the receiver gets a descriptor of its own for
// the same open file, the sender keeps its one.
ChannelResult SendChannelMessage(int fd, const std::vector<std::uint8_t>& message, int nDescriptor, int nTimeoutMs);
// Sends one message made of pieces (a type byte and a large payload, say) without joining them
// first; the pieces are only read.
ChannelResult SendChannelPieces(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs);
// Receives one message. The time is the longest pause allowed between two pieces of it: a large
// message that keeps arriving never times out. A negative time waits without limit.
ChannelResult ReceiveChannelMessage(int fd, std::vector<std::uint8_t>& message, int nTimeoutMs);
// The same, keeping a descriptor sent with the message (-1 when none came): the caller owns it.
// The plain receive lets the system close any descriptor that comes.
ChannelResult ReceiveChannelMessage(int fd, std::vector<std::uint8_t>& message, int& nDescriptor, int nTimeoutMs);
// Closes a descriptor that came with a message and is not wanted.
void CloseReceivedDescriptor(int nDescriptor);
// Receives a message in parts, so its bytes can go straight where they are needed: first its
// length, then exactly that many bytes in one or more calls, spread over pieces of memory.
ChannelResult ReceiveChannelLength(int fd, std::uint32_t& nLength, int nTimeoutMs);
ChannelResult ReceiveChannelBytes(int fd, const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs);

// The helper's end of the channel: the descriptor its parent gave it, or -1.
constexpr int kHelperChannelFd = 3;
// Called first thing in a helper: keeps the channel out of any program the helper starts, and
// stops a write to a gone parent from killing the helper (the write fails instead).
bool AdoptHelperChannel(int fd);

class CHelperProcess {
public:
    CHelperProcess() = default;
    ~CHelperProcess();  // kills a helper still running
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    // Starts the program (never through a shell) with the process's environment, standard input
    // and output on /dev/null, standard error shared, and its end of the channel on descriptor 3.
    bool Start(const std::string& strProgram, const std::vector<std::string>& args, std::string& strError);
    bool IsRunning() const { return m_pid.load() > 0; }
    // False once the helper has closed its end of the channel (it ended by itself).
    bool IsConnected() const;
    int GetPid() const { return m_pid.load(); }

    // Safe to call from one thread while another receives.
    ChannelResult Send(const std::vector<std::uint8_t>& message, int nTimeoutMs);
    ChannelResult Send(const std::vector<std::uint8_t>& message, int nDescriptor, int nTimeoutMs);
    ChannelResult Receive(std::vector<std::uint8_t>& message, int nTimeoutMs);
    // A message in parts (see ReceiveChannelLength).
    ChannelResult ReceiveLength(std::uint32_t& nLength, int nTimeoutMs);
    ChannelResult ReceiveBytes(const ChannelPiece* pPieces, std::size_t nPieces, int nTimeoutMs);

    // Tells the helper to end (its channel reaches end of file), waits up to the time for it to
    // go, then kills it. Returns whether it ended by itself.
    bool End(int nTimeoutMs);
    // SIGKILL and reap. May be called from another thread while one receives: the receive then
    // reports Closed.
    void Kill();

private:
    void Reap(bool bKill);

    std::atomic<int> m_pid{-1};
    int m_fd = -1;
    std::mutex m_sendLock;
    std::mutex m_reapLock;
};
