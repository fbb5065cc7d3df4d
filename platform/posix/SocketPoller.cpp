/*
 * Waits on a changing set of sockets and one stop object through a single epoll descriptor. Watch,
 * WatchShared and Forget keep m_watched in step with the kernel's set, and Wait sizes its buffer
 * from that list and turns the event keys back into sockets. The list has no lock, so calls on one
 * poller must not overlap.
 */
#include "platform/SocketPoller.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Never a descriptor: marks the stop object's entry.
constexpr std::uint64_t kStopKey = ~std::uint64_t{0};

std::uint32_t EpollEvents(short events)
{
    std::uint32_t e = 0;
    if ((events & CWaitable::kReadable) != 0) {
        // EPOLLRDHUP also wakes the reader when the peer shuts down its sending side.
        e |= EPOLLIN | EPOLLRDHUP;
    }
    if ((events & CWaitable::kWritable) != 0) {
        e |= EPOLLOUT;
    }
    return e;
}

}  // namespace

CSocketPoller::CSocketPoller(CWaitable& stop) : m_stop(stop), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kStopKey;
    // A poller that could not be woken by the stop object is made invalid as a whole.
    if (m_epoll >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stop.GetFd(), &event) != 0) {
        ::close(m_epoll);
        m_epoll = -1;
    }
}

CSocketPoller::~CSocketPoller()
{
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

bool CSocketPoller::IsValid() const
{
    return m_epoll >= 0;
}

bool CSocketPoller::Watch(SOCKET s, short events)
{
    epoll_event event{};
    event.events = EpollEvents(events);
    event.data.u64 = static_cast<std::uint64_t>(s);
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [s](const CWatched& w) { return w.socket == s; });
    if (it != m_watched.end()) {
        if (it->events == events) {
            return true;
        }
        // The list entry changes only after the kernel has accepted the new events, so a failure
        // leaves the two in agreement.
        if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, s, &event) != 0) {
            return false;
        }
        it->events = events;
        return true;
    }
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, s, &event) != 0) {
        return false;
    }
    m_watched.push_back({s, events});
    return true;
}

// For a socket that several pollers watch: EPOLLEXCLUSIVE keeps one event from waking all of them.
// The kernel takes the flag only when adding and refuses to modify such an entry, so a later Watch
// with other events fails.
bool CSocketPoller::WatchShared(SOCKET s)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = static_cast<std::uint64_t>(s);
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, s, &event) != 0) {
        return false;
    }
    m_watched.push_back({s, CWaitable::kReadable});
    return true;
}

// Call it before closing the socket. Otherwise a new socket given the same number would look
// already watched, and Watch would not add it.
void CSocketPoller::Forget(SOCKET s)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [s](const CWatched& w) { return w.socket == s; });
    if (it == m_watched.end()) {
        return;
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, s, nullptr);
    *it = m_watched.back();
    m_watched.pop_back();
}

CSocketPoller::EWait CSocketPoller::Wait(DWORD dwMilliseconds, std::vector<SOCKET>& ready)
{
    ready.clear();
    // One more for the stop object, which also keeps the size above zero, as epoll_wait requires.
    std::vector<epoll_event> events(m_watched.size() + 1);
    const int nTimeout = dwMilliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(dwMilliseconds, INT_MAX));
    const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), nTimeout);
    if (n < 0) {
        // A signal ends the wait early as a timeout, even with INFINITE, so callers must be ready
        // to wait again.
        return errno == EINTR ? EWait::kTimeout : EWait::kFailed;
    }
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kStopKey) {
            // Stop outranks sockets already collected in this round; they are dropped.
            ready.clear();
            return EWait::kStopped;
        }
        ready.push_back(static_cast<SOCKET>(events[i].data.u64));
    }
    return n == 0 ? EWait::kTimeout : EWait::kReady;
}
