#pragma once
// Waitable objects: on Linux file descriptors, so one poll() waits for any mix of events,
// semaphores, timers, sockets and message queues; on Windows kernel objects and one
// WaitForMultipleObjects (platform/win32/).
#include "platform/Types.h"

#include <atomic>
#include <initializer_list>
#include <vector>

class CWaitable {
public:
    enum : short { kReadable = 0x001, kWritable = 0x004 };

    CWaitable() = default;
    CWaitable(const CWaitable&) = delete;
    CWaitable& operator=(const CWaitable&) = delete;
    virtual ~CWaitable();

    // The system's object: a descriptor on Linux, a kernel handle on Windows.
    NativeHandle GetFd() const { return m_fd; }
    bool IsValid() const { return m_fd != kNoNativeHandle; }
    virtual short PollEvents() const { return kReadable; }

    // Called once poll() has reported the descriptor ready. Objects whose signal is consumed by
    // a wait (auto-reset events, semaphores) take it here; false means another waiter took it first.
    virtual bool TryAcquire() = 0;
    // Gives back a signal taken by TryAcquire (used when a wait for all must start again).
    virtual void Restore() { }
    // 1 signalled, 0 not, -1 only poll() can tell. Objects that know their state without a
    // system call let a wait take them without one.
    virtual int PeekSignal() const { return -1; }
    // A wait set woke this thread alone for the object, but the thread took something else:
    // if the signal is still there, wake the next waiter for it.
    virtual void PassOnWake() { }

protected:
    NativeHandle m_fd = kNoNativeHandle;
};

// An event with manual or automatic reset (eventfd).
class CEvent : public CWaitable {
public:
    explicit CEvent(bool bManualReset = false, bool bInitialState = false);
    bool SetEvent();
    bool ResetEvent();
    bool IsManualReset() const { return m_bManualReset; }
    bool TryAcquire() override;
    void Restore() override;
    void PassOnWake() override;

private:
    bool m_bManualReset;
};

// A counting semaphore with a maximum count (eventfd in semaphore mode plus a counter). The
// counter is atomic: a release or a take costs no lock, only the system's object.
class CSemaphore : public CWaitable {
public:
    CSemaphore(LONG lInitialCount, LONG lMaximumCount);
    // Fails, changing nothing, when the count would pass the maximum.
    bool Release(LONG lCount = 1, LONG* pPrevious = nullptr);
    LONG GetCount() const;
    bool TryAcquire() override;
    void Restore() override;
    int PeekSignal() const override;
    void PassOnWake() override;

private:
    // The system's part of Release: adds lCount to the system's object and to m_lCount, or
    // changes neither; lPrevious is the count before.
    bool ReleaseSystem(LONG lCount, LONG& lPrevious);

    // On Linux never below the eventfd's value: a release adds here first, a take subtracts
    // here last, so a count above 0 may still find the eventfd empty for a moment.
    std::atomic<LONG> m_lCount;
    LONG m_lMaximum;
};

// A one-shot timer (timerfd). A manual-reset timer stays signalled until it is armed again.
class CTimerObject : public CWaitable {
public:
    explicit CTimerObject(bool bManualReset = true);
    bool SetRelative(DWORD dwMilliseconds);
    bool Cancel();
    bool TryAcquire() override;

private:
    bool m_bManualReset;
};

// A socket owned elsewhere, waited for readability or writability. Linux waits for the socket
// itself; Windows selects its readiness into an event of this object's own for each wait.
class CFdWaitable : public CWaitable {
public:
    CFdWaitable(SOCKET s, short events);
    ~CFdWaitable() override;
    short PollEvents() const override { return m_events; }
    SOCKET GetSocket() const { return m_socket; }
    bool TryAcquire() override;

private:
    SOCKET m_socket;
    short m_events;
};

// A fixed list of objects that one thread waits for again and again (a worker waiting for work),
// kept in one epoll set. An object marked shared is a consuming object that several such sets
// wait for: a signal of it wakes one waiting thread, not every one of them. The objects must
// outlive the set; a set is used by one thread at a time.
class CWaitSet {
public:
    CWaitSet(std::vector<CWaitable*> objects, std::vector<bool> shared);
    CWaitSet(const CWaitSet&) = delete;
    CWaitSet& operator=(const CWaitSet&) = delete;
    ~CWaitSet();
    bool IsValid() const { return m_epoll >= 0; }
    // WaitForMultipleObjects(objects, false, dwMilliseconds): the first ready object in list
    // order wins.
    DWORD WaitAny(DWORD dwMilliseconds);

private:
    std::vector<CWaitable*> m_objects;
    std::vector<bool> m_shared;
    int m_epoll = -1;
};

// Waits for the first (bWaitAll false) or for all (true) of the objects.
// Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED, as the Windows call does.
DWORD WaitForMultipleObjects(const std::vector<CWaitable*>& objects, bool bWaitAll, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, bool bWaitAll, DWORD dwMilliseconds);
DWORD WaitForSingleObject(CWaitable& object, DWORD dwMilliseconds);
