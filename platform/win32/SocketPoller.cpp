#include "platform/SocketPoller.h"

#include "platform/win32/Win32.h"

#include <algorithm>

// WSAPoll waits for sockets only, and WaitForMultipleObjects for at most 64 objects: the wait
// is WSAPoll over every socket in slices of kStopSliceMs, the stop object looked at between
// them. A wake-up socket pair would end a stop's wait at once, but costs a loopback connection
// that a firewall or another program can disturb; a stop waits 50 ms at most this way.

CSocketPoller::CSocketPoller(CWaitable& stop) : m_stop(stop), m_epoll(0) { }

CSocketPoller::~CSocketPoller() = default;

bool CSocketPoller::IsValid() const
{
    return m_stop.IsValid();
}

bool CSocketPoller::Watch(SOCKET s, short events)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [s](const CWatched& w) { return w.socket == s; });
    if (it != m_watched.end()) {
        it->events = events;
    } else {
        m_watched.push_back({s, events});
    }
    return true;
}

// WSAPoll has no such choice: every poller that watches it wakes.
bool CSocketPoller::WatchShared(SOCKET s)
{
    return Watch(s, CWaitable::kReadable);
}

void CSocketPoller::Forget(SOCKET s)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [s](const CWatched& w) { return w.socket == s; });
    if (it != m_watched.end()) {
        *it = m_watched.back();
        m_watched.pop_back();
    }
}

CSocketPoller::EWait CSocketPoller::Wait(DWORD dwMilliseconds, std::vector<SOCKET>& ready)
{
    ready.clear();
    std::vector<WSAPOLLFD> fds(m_watched.size());
    for (std::size_t i = 0; i < m_watched.size(); ++i) {
        fds[i].fd = m_watched[i].socket;
        fds[i].events = static_cast<SHORT>(((m_watched[i].events & CWaitable::kReadable) != 0 ? POLLRDNORM : 0) |
                                           ((m_watched[i].events & CWaitable::kWritable) != 0 ? POLLWRNORM : 0));
    }
    const ULONGLONG ullStart = ::GetTickCount64();
    for (;;) {
        if (::WaitForSingleObject(m_stop.GetFd(), 0) == WAIT_OBJECT_0) {
            return EWait::kStopped;
        }
        const ULONGLONG ullSpent = ::GetTickCount64() - ullStart;
        const DWORD dwLeft = dwMilliseconds == INFINITE   ? INFINITE
                             : ullSpent >= dwMilliseconds ? 0
                                                          : static_cast<DWORD>(dwMilliseconds - ullSpent);
        const int nSlice = static_cast<int>(std::min<DWORD>(dwLeft, kStopSliceMs));
        // WSAPoll of no sockets fails; the slice is then a plain wait for the stop object.
        const int n = fds.empty() ? (::WaitForSingleObject(m_stop.GetFd(), static_cast<DWORD>(nSlice)), 0)
                                  : ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), nSlice);
        if (n < 0) {
            return EWait::kFailed;
        }
        if (n > 0) {
            for (const WSAPOLLFD& fd : fds) {
                if (fd.revents != 0) {
                    ready.push_back(fd.fd);
                }
            }
            return EWait::kReady;
        }
        if (dwLeft == 0 || (dwLeft != INFINITE && static_cast<DWORD>(nSlice) >= dwLeft)) {
            return ::WaitForSingleObject(m_stop.GetFd(), 0) == WAIT_OBJECT_0 ? EWait::kStopped : EWait::kTimeout;
        }
    }
}
