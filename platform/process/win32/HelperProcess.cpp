/*
 * Starts a helper program at the other end of a named pipe and exchanges length-prefixed messages
 * with it. Start makes both pipe ends and passes one to the child by inheritance, its number on
 * the command line, where AdoptHelperChannel finds it. Both directions run through Transfer, which
 * puts a time limit on overlapped calls. Kill ends only the process, so a receive on another
 * thread can still report the broken pipe; Close gives up the channel afterwards.
 */
#include "platform/process/win32/HelperProcess.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The most one system call moves; a large message takes several, each within the time.
constexpr DWORD kMaxTransferBytes = 1u << 20;
constexpr DWORD kPipeBufferBytes = 64u * 1024u;
constexpr DWORD kKillWaitMs = 10000;

std::atomic<unsigned> g_nPipes{0};

bool IsGone(DWORD dwError)
{
    return dwError == ERROR_BROKEN_PIPE || dwError == ERROR_NO_DATA || dwError == ERROR_PIPE_NOT_CONNECTED ||
           dwError == ERROR_INVALID_HANDLE;
}

// Moves all n bytes, each call's wait within the time; an overlapped call that outlives it is
// cancelled (and what it moved before the cancel took counts).
ChannelResult Transfer(HANDLE hChannel, bool bWrite, std::uint8_t* pData, std::size_t n, int nTimeoutMs)
{
    OVERLAPPED ov{};
    // Manual-reset, so the event stays signalled after the wait and a later GetOverlappedResult
    // still sees the completion.
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ov.hEvent == nullptr) {
        return ChannelResult::Failed;
    }
    ChannelResult result = ChannelResult::Ok;
    // An empty message body is Ok without a system call. 2.5 MiB takes at least three rounds, and
    // the time starts anew in each.
    while (n > 0) {
        ::ResetEvent(ov.hEvent);
        const DWORD nChunk = static_cast<DWORD>(std::min<std::size_t>(n, kMaxTransferBytes));
        BOOL bOk = bWrite ? ::WriteFile(hChannel, pData, nChunk, nullptr, &ov)
                          : ::ReadFile(hChannel, pData, nChunk, nullptr, &ov);
        DWORD dwError = bOk ? ERROR_SUCCESS : ::GetLastError();
        DWORD nDone = 0;
        if (!bOk && dwError == ERROR_IO_PENDING) {
            const DWORD dwWait =
                ::WaitForSingleObject(ov.hEvent, nTimeoutMs < 0 ? INFINITE : static_cast<DWORD>(nTimeoutMs));
            if (dwWait != WAIT_OBJECT_0) {
                ::CancelIoEx(hChannel, &ov);
                // Waits for the cancel to finish, since the system may use ov and the buffer until
                // then. Bytes that got through count as progress and the loop goes on; only a call
                // that moved nothing ends as a timeout.
                if (::GetOverlappedResult(hChannel, &ov, &nDone, TRUE) && nDone > 0) {
                    pData += nDone;
                    n -= nDone;
                    continue;
                }
                result = dwWait == WAIT_TIMEOUT ? ChannelResult::Timeout : ChannelResult::Failed;
                break;
            }
            bOk = ::GetOverlappedResult(hChannel, &ov, &nDone, FALSE);
            dwError = bOk ? ERROR_SUCCESS : ::GetLastError();
        } else if (bOk) {
            ::GetOverlappedResult(hChannel, &ov, &nDone, FALSE);
        }
        if (!bOk) {
            result = IsGone(dwError) ? ChannelResult::Closed : ChannelResult::Failed;
            break;
        }
        // A call that succeeds without moving a byte could repeat for ever, so it ends the
        // transfer as Closed.
        if (nDone == 0) {
            result = ChannelResult::Closed;
            break;
        }
        pData += nDone;
        n -= nDone;
    }
    ::CloseHandle(ov.hEvent);
    return result;
}

// One argument as the C runtime reads it back (CommandLineToArgvW's rules).
void AppendQuoted(std::wstring& strLine, const std::wstring& strArg)
{
    if (!strLine.empty()) {
        strLine += L' ';
    }
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument must be quoted or it would vanish from the line.
    if (!strArg.empty() && strArg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        strLine += strArg;
        return;
    }
    strLine += L'"';
    std::size_t nBackslashes = 0;
    for (wchar_t c : strArg) {
        if (c == L'\\') {
            ++nBackslashes;
            continue;
        }
        // Backslashes are held back until the next character settles their meaning. Before a quote
        // they are doubled and one more escapes the quote, so one backslash and a quote become
        // three backslashes and a quote.
        strLine.append(c == L'"' ? nBackslashes * 2 + 1 : nBackslashes, L'\\');
        nBackslashes = 0;
        strLine += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled lest they escape
    // it.
    strLine.append(nBackslashes * 2, L'\\');
    strLine += L'"';
}

}  // namespace

ChannelResult SendChannelMessage(NativeHandle hChannel, const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    if (message.size() > kMaxChannelMessage) {
        return ChannelResult::Failed;
    }
    // Prefix and message in one write: the reader never waits between them.
    std::vector<std::uint8_t> framed(4 + message.size());
    std::uint8_t prefix[4];
    EncodeChannelLength(static_cast<std::uint32_t>(message.size()), prefix);
    std::copy(prefix, prefix + 4, framed.begin());
    std::copy(message.begin(), message.end(), framed.begin() + 4);
    return Transfer(hChannel, true, framed.data(), framed.size(), nTimeoutMs);
}

ChannelResult ReceiveChannelMessage(NativeHandle hChannel, std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    std::uint8_t prefix[4];
    ChannelResult r = Transfer(hChannel, false, prefix, sizeof(prefix), nTimeoutMs);
    if (r != ChannelResult::Ok) {
        return r;
    }
    const std::uint32_t n = DecodeChannelLength(prefix);
    // The length comes from the other process, so it is checked before memory is set aside for it.
    if (n > kMaxChannelMessage) {
        return ChannelResult::Failed;
    }
    message.resize(n);
    return Transfer(hChannel, false, message.data(), n, nTimeoutMs);
}

NativeHandle AdoptHelperChannel(const std::vector<std::string>& args)
{
    const std::string strKey = kHelperChannelArgument;
    for (const std::string& strArg : args) {
        if (strArg.compare(0, strKey.size(), strKey) != 0) {
            continue;
        }
        char* pEnd = nullptr;
        const unsigned long long nValue = std::strtoull(strArg.c_str() + strKey.size(), &pEnd, 10);
        // Only a whole, non-zero decimal number counts: 312 gives that handle, while 312x or
        // nothing after the key is passed over and the search goes on.
        if (pEnd != nullptr && *pEnd == '\0' && nValue != 0) {
            return reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(nValue));
        }
    }
    return kNoNativeHandle;
}

CHelperProcess::~CHelperProcess()
{
    Kill();
    Close();
}

bool CHelperProcess::Start(const std::string& strProgram, const std::vector<std::string>& args, std::string& strError)
{
    Kill();
    Close();
    // A pipe of this start's own name, one instance, local clients only; its other end is
    // opened here, inheritable, and goes to the helper alone.
    const std::wstring strPipe = L"\\\\.\\pipe\\zavo-helper-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(g_nPipes.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    HANDLE hOurs =
        ::CreateNamedPipeW(strPipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                           kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
    if (hOurs == INVALID_HANDLE_VALUE) {
        strError = "cannot make the helper's channel: " + win32::ErrorMessage(::GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Opening this end connects the pipe at once, so no ConnectNamedPipe call is needed, and it
    // uses up the single instance.
    HANDLE hTheirs = ::CreateFileW(strPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr);
    if (hTheirs == INVALID_HANDLE_VALUE) {
        strError = "cannot open the helper's end of its channel: " + win32::ErrorMessage(::GetLastError());
        ::CloseHandle(hOurs);
        return false;
    }

    std::wstring strLine;
    AppendQuoted(strLine, win32::Wide(strProgram));
    for (const std::string& strArg : args) {
        AppendQuoted(strLine, win32::Wide(strArg));
    }
    // An inherited handle has the same value in the child, so its number is enough for the helper
    // to find it.
    AppendQuoted(strLine, win32::Wide(kHelperChannelArgument + std::to_string(static_cast<unsigned long long>(
                                                                   reinterpret_cast<std::uintptr_t>(hTheirs)))));

    // Only the channel is inherited, whatever else of ours is inheritable at the time.
    SIZE_T nListBytes = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &nListBytes);
    std::vector<std::uint8_t> listMemory(nListBytes);
    auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    if (::InitializeProcThreadAttributeList(pList, 1, 0, &nListBytes)) {
        if (::UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &hTheirs, sizeof(hTheirs), nullptr,
                                        nullptr)) {
            startup.lpAttributeList = pList;
        }
    }
    PROCESS_INFORMATION info{};
    const BOOL bStarted = ::CreateProcessW(nullptr, strLine.data(), nullptr, nullptr, TRUE,
                                           CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                           &startup.StartupInfo, &info);
    const DWORD dwError = ::GetLastError();
    if (startup.lpAttributeList != nullptr) {
        ::DeleteProcThreadAttributeList(pList);
    }
    ::CloseHandle(hTheirs);
    // Our copy of the helper's end is closed by now in either case; left open, it would keep the
    // pipe connected after the helper's death and a receive would not see it broken.
    if (!bStarted) {
        strError = "cannot start " + strProgram + ": " + win32::ErrorMessage(dwError);
        ::CloseHandle(hOurs);
        return false;
    }
    ::CloseHandle(info.hThread);
    m_hChannel = hOurs;
    m_nPid = info.dwProcessId;
    // Stored last: once another thread sees the process, the channel and the process id are
    // already set.
    m_hProcess.store(info.hProcess);
    return true;
}

ChannelResult CHelperProcess::Send(const std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    // Keeps the bytes of two senders apart, and the channel open until the write is over, as Close
    // takes the same lock.
    std::lock_guard<std::mutex> guard(m_sendLock);
    return m_hChannel == kNoNativeHandle ? ChannelResult::Closed : SendChannelMessage(m_hChannel, message, nTimeoutMs);
}

// Takes no lock, so a long wait here does not hold up Send. Kill may run meanwhile because it
// leaves the channel open; Start and End close it, so they are not for use during a receive.
ChannelResult CHelperProcess::Receive(std::vector<std::uint8_t>& message, int nTimeoutMs)
{
    return m_hChannel == kNoNativeHandle ? ChannelResult::Closed
                                         : ReceiveChannelMessage(m_hChannel, message, nTimeoutMs);
}

// Gives the helper its own handle to hObject with the rights in nAccess; ours stays open. The
// number returned is valid only inside the helper. 0 means no helper or a refusal by the system.
std::uint64_t CHelperProcess::LendHandle(NativeHandle hObject, unsigned long nAccess)
{
    const HANDLE hProcess = m_hProcess.load();
    HANDLE hTheirs = nullptr;
    if (hProcess == nullptr ||
        !::DuplicateHandle(::GetCurrentProcess(), hObject, hProcess, &hTheirs, nAccess, FALSE, 0)) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(hTheirs);
}

bool CHelperProcess::End(int nTimeoutMs)
{
    HANDLE hProcess = m_hProcess.load();
    if (hProcess == nullptr) {
        Close();
        return true;
    }
    // The helper reads end of file and leaves.
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        if (m_hChannel != kNoNativeHandle) {
            ::CloseHandle(m_hChannel);
            m_hChannel = kNoNativeHandle;
        }
    }
    // Taken before Kill, which also runs after a normal exit to close the process handle. A time
    // of 0 only looks whether the helper has already gone.
    const bool bByItself =
        ::WaitForSingleObject(hProcess, nTimeoutMs < 0 ? INFINITE : static_cast<DWORD>(nTimeoutMs)) == WAIT_OBJECT_0;
    Kill();
    Close();
    return bByItself;
}

void CHelperProcess::Kill()
{
    std::lock_guard<std::mutex> guard(m_endLock);
    // The exchange hands the process to one caller; a second finds null and returns, but only
    // after the lock has made it wait for the first to finish.
    HANDLE hProcess = m_hProcess.exchange(nullptr);
    if (hProcess == nullptr) {
        return;
    }
    // Its end of the channel goes with it: a receive on ours reports the broken pipe.
    ::TerminateProcess(hProcess, 1);
    ::WaitForSingleObject(hProcess, kKillWaitMs);
    ::CloseHandle(hProcess);
}

void CHelperProcess::Close()
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_hChannel != kNoNativeHandle) {
        ::CloseHandle(m_hChannel);
        m_hChannel = kNoNativeHandle;
    }
    m_nPid = 0;
}
