#include "platform/Waitable.h"

#include "platform/win32/Win32.h"

#include <chrono>

// Events, semaphores and timers are the system's kernel objects, and one WaitForMultipleObjects
// waits for them: the system takes an auto-reset event's or a semaphore's signal as the wait
// ends, wakes one waiter per signal, reports the first signalled object in list order and takes
// all of a wait for all together. A socket joins the same wait through an event of its own: each
// wait selects the socket's readiness into it with WSAEventSelect (WSAPoll cannot wait for kernel
// objects), and a socket that is ready already is signalled at once, so a wait is level-triggered
// as poll() is. A socket has one event selection at a time, so one wait at a time may include it
// (the program's sockets each have one thread that waits for them). TryAcquire accounts for a
// signal the system took; for a socket it confirms that the socket is still ready.

CWaitable::~CWaitable()
{
    if (m_fd != kNoNativeHandle) {
        ::CloseHandle(m_fd);
    }
}

// ---- events ---------------------------------------------------------------------------------

CEvent::CEvent(bool bManualReset, bool bInitialState) : m_bManualReset(bManualReset)
{
    m_fd = ::CreateEventW(nullptr, bManualReset, bInitialState, nullptr);
}

bool CEvent::SetEvent()
{
    return ::SetEvent(m_fd) != FALSE;
}

bool CEvent::ResetEvent()
{
    return ::ResetEvent(m_fd) != FALSE;
}

bool CEvent::TryAcquire()
{
    return true;
}

void CEvent::Restore()
{
    if (!m_bManualReset) {
        SetEvent();
    }
}

void CEvent::PassOnWake() { }

// ---- semaphores -----------------------------------------------------------------------------

// The system keeps the count and refuses a release past the maximum; the count kept here is for
// GetCount, which the system cannot answer: it is exact once the waits in progress have
// accounted for the signals they took.
CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaximumCount) : m_lCount(lInitialCount), m_lMaximum(lMaximumCount)
{
    if (lInitialCount < 0 || lMaximumCount <= 0 || lInitialCount > lMaximumCount) {
        return;
    }
    m_fd = ::CreateSemaphoreW(nullptr, lInitialCount, lMaximumCount, nullptr);
}

bool CSemaphore::ReleaseSystem(LONG lCount, LONG& lPrevious)
{
    // The system keeps the maximum and the true count; ours follows it.
    if (::ReleaseSemaphore(m_fd, lCount, &lPrevious) == FALSE) {
        return false;
    }
    m_lCount += lCount;
    return true;
}

bool CSemaphore::TryAcquire()
{
    --m_lCount;
    return true;
}

void CSemaphore::Restore()
{
    // The signal was taken by the system but never accounted for here.
    ::ReleaseSemaphore(m_fd, 1, nullptr);
}

int CSemaphore::PeekSignal() const
{
    return -1;  // the system's wait takes signals in list order by itself
}

void CSemaphore::PassOnWake() { }

// ---- timers ---------------------------------------------------------------------------------

CTimerObject::CTimerObject(bool bManualReset) : m_bManualReset(bManualReset)
{
    m_fd = ::CreateWaitableTimerW(nullptr, bManualReset, nullptr);
}

namespace {
// Arming makes the timer unsignalled; a negative due time counts from now, in 100 ns.
bool ArmTimer(HANDLE hTimer, LONGLONG llDue)
{
    LARGE_INTEGER due;
    due.QuadPart = llDue;
    return ::SetWaitableTimer(hTimer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}
}  // namespace

bool CTimerObject::SetRelative(DWORD dwMilliseconds)
{
    // Zero means "due now", as for the Linux timer.
    return ArmTimer(m_fd, dwMilliseconds == 0 ? -1 : -static_cast<LONGLONG>(dwMilliseconds) * 10000);
}

bool CTimerObject::Cancel()
{
    // CancelWaitableTimer alone would leave an expired timer signalled; arming it first clears that.
    return ArmTimer(m_fd, -0x7FFFFFFFFFFFFFFFLL) && ::CancelWaitableTimer(m_fd) != FALSE;
}

bool CTimerObject::TryAcquire()
{
    return true;  // the system resets an auto-reset timer as the wait takes it
}

// ---- sockets --------------------------------------------------------------------------------

namespace {

bool SocketReady(SOCKET s, short events)
{
    WSAPOLLFD p{};
    p.fd = s;
    p.events = (events & CWaitable::kWritable) ? POLLWRNORM : POLLRDNORM;
    // A closed or failed socket is ready too: the call that follows reports it.
    return ::WSAPoll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace

CFdWaitable::CFdWaitable(SOCKET s, short events) : m_socket(s), m_events(events)
{
    m_fd = ::WSACreateEvent();
}

CFdWaitable::~CFdWaitable()
{
    if (m_fd != kNoNativeHandle) {
        // The socket stays non-blocking: an event selection made it so, and Windows cannot tell
        // what it was before. The program's sockets are non-blocking from the start.
        ::WSAEventSelect(m_socket, nullptr, 0);
    }
}

bool CFdWaitable::TryAcquire()
{
    return SocketReady(m_socket, m_events);
}

namespace {

// Selects the socket's readiness into its event for the wait to come.
bool ArmSocket(CFdWaitable& socket)
{
    const long lEvents = (socket.PollEvents() & CWaitable::kWritable) ? (FD_WRITE | FD_CONNECT | FD_CLOSE)
                                                                      : (FD_READ | FD_ACCEPT | FD_CLOSE | FD_OOB);
    ::WSAResetEvent(socket.GetFd());
    if (::WSAEventSelect(socket.GetSocket(), socket.GetFd(), lEvents) != 0) {
        return false;
    }
    if (SocketReady(socket.GetSocket(), socket.PollEvents())) {
        ::WSASetEvent(socket.GetFd());
    }
    return true;
}

using Clock = std::chrono::steady_clock;

DWORD RemainingMs(DWORD dwMilliseconds, Clock::time_point deadline)
{
    if (dwMilliseconds == INFINITE) {
        return INFINITE;
    }
    // Rounded up, so a wait never ends before its limit.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<DWORD>(left);
}

}  // namespace

DWORD WaitForMultipleObjects(const std::vector<CWaitable*>& objects, bool bWaitAll, DWORD dwMilliseconds)
{
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        return WAIT_FAILED;
    }
    std::vector<HANDLE> handles;
    std::vector<CFdWaitable*> sockets(objects.size(), nullptr);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == nullptr || !objects[i]->IsValid()) {
            return WAIT_FAILED;
        }
        handles.push_back(objects[i]->GetFd());
        sockets[i] = dynamic_cast<CFdWaitable*>(objects[i]);
    }
    const Clock::time_point deadline = dwMilliseconds == INFINITE
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    const DWORD dwCount = static_cast<DWORD>(handles.size());
    for (;;) {
        for (CFdWaitable* s : sockets) {
            if (s != nullptr && !ArmSocket(*s)) {
                return WAIT_FAILED;
            }
        }
        const DWORD dw = ::WaitForMultipleObjects(dwCount, handles.data(), bWaitAll ? TRUE : FALSE,
                                                  RemainingMs(dwMilliseconds, deadline));
        if (dw == WAIT_TIMEOUT) {
            return WAIT_TIMEOUT;
        }
        if (dw >= WAIT_OBJECT_0 + dwCount) {
            return WAIT_FAILED;  // no mutex is ever waited for, so nothing can be abandoned
        }
        if (!bWaitAll) {
            if (objects[dw - WAIT_OBJECT_0]->TryAcquire()) {
                return dw;
            }
            continue;  // a socket whose readiness went before this thread saw it
        }
        bool bSocketsReady = true;
        for (CFdWaitable* s : sockets) {
            if (s != nullptr && !s->TryAcquire()) {
                bSocketsReady = false;
            }
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (sockets[i] == nullptr) {
                if (bSocketsReady) {
                    objects[i]->TryAcquire();
                } else {
                    objects[i]->Restore();
                }
            }
        }
        if (bSocketsReady) {
            return WAIT_OBJECT_0;
        }
    }
}

// ---- wait sets ------------------------------------------------------------------------------

// The system wakes one waiter per signal and keeps list order by itself, so a set is its list:
// m_epoll only marks it valid.
CWaitSet::CWaitSet(std::vector<CWaitable*> objects, std::vector<bool> shared)
    : m_objects(std::move(objects)), m_shared(std::move(shared))
{
    m_shared.resize(m_objects.size(), false);
    if (m_objects.empty() || m_objects.size() > MAXIMUM_WAIT_OBJECTS) {
        return;
    }
    for (CWaitable* w : m_objects) {
        if (w == nullptr || !w->IsValid()) {
            return;
        }
    }
    m_epoll = 0;
}

CWaitSet::~CWaitSet() = default;

DWORD CWaitSet::WaitAny(DWORD dwMilliseconds)
{
    return m_epoll < 0 ? WAIT_FAILED : WaitForMultipleObjects(m_objects, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, bool bWaitAll, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(std::vector<CWaitable*>(objects), bWaitAll, dwMilliseconds);
}

DWORD WaitForSingleObject(CWaitable& object, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects({&object}, false, dwMilliseconds);
}
