#include "platform/Waitable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

// ThreadSanitizer cannot see that a write to an eventfd orders memory for the thread that then
// wakes from poll(); tell it, so that state handed over with an event or semaphore is not
// reported as a race.
#if defined(__SANITIZE_THREAD__)
#define ZAVO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAVO_TSAN 1
#endif
#endif
#ifdef ZAVO_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define HAPPENS_BEFORE(addr) __tsan_release(addr)
#define HAPPENS_AFTER(addr) __tsan_acquire(addr)
#else
#define HAPPENS_BEFORE(addr) ((void)(addr))
#define HAPPENS_AFTER(addr) ((void)(addr))
#endif

CWaitable::~CWaitable()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// ---- events ---------------------------------------------------------------------------------

CEvent::CEvent(bool bManualReset, bool bInitialState) : m_bManualReset(bManualReset)
{
    m_fd = ::eventfd(bInitialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
}

bool CEvent::SetEvent()
{
    HAPPENS_BEFORE(this);
    // The counter only ever says "set": a second Set while set changes nothing observable.
    std::uint64_t one = 1;
    return ::write(m_fd, &one, sizeof one) == sizeof one;
}

bool CEvent::ResetEvent()
{
    std::uint64_t value;
    ssize_t n = ::read(m_fd, &value, sizeof value);
    return n == sizeof value || errno == EAGAIN;
}

bool CEvent::TryAcquire()
{
    if (m_bManualReset) {
        return true;
    }
    // Only one of several waiters reads the counter; the others find it empty and wait again.
    std::uint64_t value;
    return ::read(m_fd, &value, sizeof value) == sizeof value;
}

void CEvent::Restore()
{
    if (!m_bManualReset) {
        SetEvent();
    }
}

void CEvent::PassOnWake()
{
    if (m_bManualReset) {
        return;  // every waiter was woken anyway
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1) {
        // Adding nothing wakes one more waiter, who finds the event still set.
        std::uint64_t zero = 0;
        (void)::write(m_fd, &zero, sizeof zero);
    }
}

// ---- semaphores -----------------------------------------------------------------------------

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaximumCount) : m_lCount(lInitialCount), m_lMaximum(lMaximumCount)
{
    if (lInitialCount < 0 || lMaximumCount <= 0 || lInitialCount > lMaximumCount) {
        m_fd = -1;
        return;
    }
    m_fd = ::eventfd(static_cast<unsigned>(lInitialCount), EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
}

bool CSemaphore::ReleaseSystem(LONG lCount, LONG& lPrevious)
{
    // The count is raised first, within the maximum, so a take never finds the eventfd ahead of it.
    LONG lNow = m_lCount.load();
    do {
        if (lCount > m_lMaximum - lNow) {
            return false;
        }
    } while (!m_lCount.compare_exchange_weak(lNow, lNow + lCount));
    std::uint64_t add = static_cast<std::uint64_t>(lCount);
    HAPPENS_BEFORE(this);
    if (::write(m_fd, &add, sizeof add) != sizeof add) {
        m_lCount -= lCount;
        return false;
    }
    lPrevious = lNow;
    return true;
}

bool CSemaphore::TryAcquire()
{
    // The eventfd's read is the take itself (one of several waiters gets it); a count of 0 needs
    // no read.
    if (m_lCount.load() <= 0) {
        return false;
    }
    std::uint64_t value;
    if (::read(m_fd, &value, sizeof value) != sizeof value) {
        return false;
    }
    --m_lCount;
    return true;
}

void CSemaphore::Restore()
{
    Release(1);
}

int CSemaphore::PeekSignal() const
{
    return m_lCount.load() > 0 ? 1 : 0;
}

void CSemaphore::PassOnWake()
{
    if (m_lCount.load() > 0) {
        // Adding nothing wakes one more waiter, who finds the count still above 0.
        std::uint64_t zero = 0;
        (void)::write(m_fd, &zero, sizeof zero);
    }
}

// ---- timers ---------------------------------------------------------------------------------

CTimerObject::CTimerObject(bool bManualReset) : m_bManualReset(bManualReset)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

bool CTimerObject::SetRelative(DWORD dwMilliseconds)
{
    itimerspec spec{};
    spec.it_value.tv_sec = dwMilliseconds / 1000;
    spec.it_value.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    if (dwMilliseconds == 0) {
        spec.it_value.tv_nsec = 1;  // zero would disarm it; "due now" is what callers mean
    }
    // Arming again clears an expiry that was not yet consumed.
    return ::timerfd_settime(m_fd, 0, &spec, nullptr) == 0;
}

bool CTimerObject::Cancel()
{
    itimerspec spec{};
    return ::timerfd_settime(m_fd, 0, &spec, nullptr) == 0;
}

bool CTimerObject::TryAcquire()
{
    if (m_bManualReset) {
        return true;
    }
    std::uint64_t expirations;
    return ::read(m_fd, &expirations, sizeof expirations) == sizeof expirations;
}

// ---- sockets --------------------------------------------------------------------------------

CFdWaitable::CFdWaitable(SOCKET s, short events) : m_socket(s), m_events(events)
{
    m_fd = s;
}

CFdWaitable::~CFdWaitable()
{
    m_fd = -1;  // the socket is its owner's to close
}

bool CFdWaitable::TryAcquire()
{
    return true;
}

// ---- waiting --------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(DWORD dwMilliseconds, Clock::time_point deadline)
{
    if (dwMilliseconds == INFINITE) {
        return -1;
    }
    // Rounded up, so a wait never ends before its limit.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A wait for any object that can take one of the leading objects whose state is known without a
// system call (a semaphore with a count) does so; the objects before it were not signalled, so
// list order holds. Returns the index taken or -1.
int TakeKnownSignal(const std::vector<CWaitable*>& objects)
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int nSignal = objects[i]->PeekSignal();
        if (nSignal < 0) {
            break;
        }
        if (nSignal > 0 && objects[i]->TryAcquire()) {
            HAPPENS_AFTER(objects[i]);
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

DWORD WaitForMultipleObjects(const std::vector<CWaitable*>& objects, bool bWaitAll, DWORD dwMilliseconds)
{
    if (objects.empty()) {
        return WAIT_FAILED;
    }
    for (CWaitable* w : objects) {
        if (w == nullptr || !w->IsValid()) {
            return WAIT_FAILED;
        }
    }
    if (!bWaitAll) {
        const int nTaken = TakeKnownSignal(objects);
        if (nTaken >= 0) {
            return WAIT_OBJECT_0 + static_cast<DWORD>(nTaken);
        }
    }
    const Clock::time_point deadline = dwMilliseconds == INFINITE
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    // For a wait for all: objects seen ready stay out of the blocking poll (they would make it
    // return at once for ever) until every one has been seen; then all are checked together.
    std::vector<bool> seen(objects.size(), false);

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> index;
        bool bConfirm = bWaitAll;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (bWaitAll && seen[i]) {
                continue;
            }
            bConfirm = false;
            fds.push_back(pollfd{objects[i]->GetFd(), objects[i]->PollEvents(), 0});
            index.push_back(i);
        }
        if (bConfirm) {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                fds.push_back(pollfd{objects[i]->GetFd(), objects[i]->PollEvents(), 0});
                index.push_back(i);
            }
        }
        int timeout = bConfirm ? 0 : RemainingMs(dwMilliseconds, deadline);
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WAIT_FAILED;
        }
        for (auto& p : fds) {
            if (p.revents & POLLNVAL) {
                return WAIT_FAILED;
            }
        }
        if (!bWaitAll) {
            if (n == 0) {
                if (RemainingMs(dwMilliseconds, deadline) == 0) {
                    return WAIT_TIMEOUT;
                }
                continue;
            }
            // The first ready object in list order wins, as with the Windows call.
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (fds[k].revents != 0 && objects[index[k]]->TryAcquire()) {
                    HAPPENS_AFTER(objects[index[k]]);
                    return WAIT_OBJECT_0 + static_cast<DWORD>(index[k]);
                }
            }
            continue;  // another waiter took the signal first
        }
        if (!bConfirm) {
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (fds[k].revents != 0) {
                    seen[index[k]] = true;
                }
            }
            if (n == 0 && RemainingMs(dwMilliseconds, deadline) == 0) {
                return WAIT_TIMEOUT;
            }
            continue;
        }
        // Every object was seen ready: confirm they still are, then take all signals together,
        // or give back what was taken and wait again for those that were gone.
        bool bAllReady = true;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) {
                seen[index[k]] = false;
                bAllReady = false;
            }
        }
        if (bAllReady) {
            std::size_t taken = 0;
            for (; taken < objects.size(); ++taken) {
                if (!objects[taken]->TryAcquire()) {
                    seen[taken] = false;
                    break;
                }
            }
            if (taken == objects.size()) {
                for (CWaitable* w : objects) {
                    HAPPENS_AFTER(w);
                }
                return WAIT_OBJECT_0;
            }
            for (std::size_t i = 0; i < taken; ++i) {
                objects[i]->Restore();
            }
        }
        if (RemainingMs(dwMilliseconds, deadline) == 0) {
            return WAIT_TIMEOUT;
        }
    }
}

// ---- wait sets ------------------------------------------------------------------------------

CWaitSet::CWaitSet(std::vector<CWaitable*> objects, std::vector<bool> shared)
    : m_objects(std::move(objects)), m_shared(std::move(shared))
{
    m_shared.resize(m_objects.size(), false);
    if (m_objects.empty()) {
        return;
    }
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) {
        return;
    }
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        CWaitable* w = m_objects[i];
        epoll_event ev{};
        if (w == nullptr || !w->IsValid()) {
            ::close(ep);
            return;
        }
        ev.events = (w->PollEvents() & CWaitable::kWritable ? EPOLLOUT : 0u) |
                    (w->PollEvents() & CWaitable::kReadable ? EPOLLIN : 0u) | (m_shared[i] ? EPOLLEXCLUSIVE : 0u);
        ev.data.u64 = i;
        if (::epoll_ctl(ep, EPOLL_CTL_ADD, w->GetFd(), &ev) != 0) {
            ::close(ep);
            return;
        }
    }
    m_epoll = ep;
}

CWaitSet::~CWaitSet()
{
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

DWORD CWaitSet::WaitAny(DWORD dwMilliseconds)
{
    if (m_epoll < 0) {
        return WAIT_FAILED;
    }
    const int nKnown = TakeKnownSignal(m_objects);
    if (nKnown >= 0) {
        return WAIT_OBJECT_0 + static_cast<DWORD>(nKnown);
    }
    const Clock::time_point deadline = dwMilliseconds == INFINITE
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    std::vector<epoll_event> events(m_objects.size());
    std::vector<bool> ready(m_objects.size());
    for (;;) {
        int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()),
                             RemainingMs(dwMilliseconds, deadline));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WAIT_FAILED;
        }
        if (n == 0) {
            if (RemainingMs(dwMilliseconds, deadline) == 0) {
                return WAIT_TIMEOUT;
            }
            continue;
        }
        std::fill(ready.begin(), ready.end(), false);
        for (int k = 0; k < n; ++k) {
            ready[static_cast<std::size_t>(events[static_cast<std::size_t>(k)].data.u64)] = true;
        }
        // The first ready object in list order wins, as with WaitForMultipleObjects. An object
        // that knows its state is asked again now: one signalled while epoll_wait was collecting
        // (the worker's own request before an undirected one) still comes first.
        std::size_t chosen = m_objects.size();
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if ((ready[i] || m_objects[i]->PeekSignal() > 0) && m_objects[i]->TryAcquire()) {
                chosen = i;
                break;
            }
        }
        // This thread may have been the only one woken for a shared object: when a signal is
        // left (it took another object, or a release of several woke only it), wake the next.
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (ready[i] && m_shared[i]) {
                m_objects[i]->PassOnWake();
            }
        }
        if (chosen < m_objects.size()) {
            HAPPENS_AFTER(m_objects[chosen]);
            return WAIT_OBJECT_0 + static_cast<DWORD>(chosen);
        }
    }
}

DWORD WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, bool bWaitAll, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(std::vector<CWaitable*>(objects), bWaitAll, dwMilliseconds);
}

DWORD WaitForSingleObject(CWaitable& object, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects({&object}, false, dwMilliseconds);
}
