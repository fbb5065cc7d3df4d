#pragma once
// A helper program of ours run as a child process, Windows' form: the two talk over one
// duplex pipe, whose helper end the helper inherits (and no other handle of ours) and finds by
// the value on its command line. Messages are framed as on Linux (platform/process/HelperChannel.h).
// Every wait has its limit, so a helper that hangs in a driver can be given up, ended and
// replaced. Memory lent to the helper (platform/process/win32/SharedMemory.h) goes over as a
// handle made for the helper's process, its value in a message.
#include "platform/process/HelperChannel.h"
#include "platform/Types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The helper's argument that names its end of the channel: "--channel=<handle value>".
constexpr const char* kHelperChannelArgument = "--channel=";

// One message over a channel handle (either end). A negative time waits without limit; for a
// receive the time is the longest pause between two pieces of the message.
ChannelResult SendChannelMessage(NativeHandle hChannel, const std::vector<std::uint8_t>& message, int nTimeoutMs);
ChannelResult ReceiveChannelMessage(NativeHandle hChannel, std::vector<std::uint8_t>& message, int nTimeoutMs);
// In the helper: its end of the channel, named by the argument above among args (kNoNativeHandle
// when none names one).
NativeHandle AdoptHelperChannel(const std::vector<std::string>& args);

class CHelperProcess {
public:
    CHelperProcess() = default;
    ~CHelperProcess();  // ends a helper still running
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    // Starts the program with the arguments and the helper's channel argument last, without a
    // console window, its standard handles not ours.
    bool Start(const std::string& strProgram, const std::vector<std::string>& args, std::string& strError);
    bool IsRunning() const { return m_hProcess.load() != kNoNativeHandle; }
    unsigned long GetPid() const { return m_nPid; }

    // Safe to call from one thread while another receives.
    ChannelResult Send(const std::vector<std::uint8_t>& message, int nTimeoutMs);
    ChannelResult Receive(std::vector<std::uint8_t>& message, int nTimeoutMs);
    // A handle of this process made for the helper's (the same object, with the rights given);
    // the value to tell the helper, or 0 when it cannot be made.
    std::uint64_t LendHandle(NativeHandle hObject, unsigned long nAccess);

    // Closes our end of the channel (the helper's reads end), waits up to the time for it to
    // go, then ends it. Returns whether it ended by itself.
    bool End(int nTimeoutMs);
    // Ends the helper at once and waits for it to go. May be called from another thread while one
    // receives: the receive then reports Closed.
    void Kill();

private:
    void Close();

    std::atomic<NativeHandle> m_hProcess{kNoNativeHandle};
    NativeHandle m_hChannel = kNoNativeHandle;
    unsigned long m_nPid = 0;
    std::mutex m_sendLock;
    std::mutex m_endLock;
};
