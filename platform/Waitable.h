#pragma once
// Waitable objects are file descriptors, so one poll() waits for any mix of events,
// semaphores, timers, sockets and message queues.
#include "platform/Types.h"

#include <initializer_list>
#include <mutex>
#include <vector>

class CWaitable {
public:
    enum : short { kReadable = 0x001, kWritable = 0x004 };

    CWaitable() = default;
    CWaitable(const CWaitable&) = delete;
    CWaitable& operator=(const CWaitable&) = delete;
    virtual ~CWaitable();

    int GetFd() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    virtual short PollEvents() const { return kReadable; }

    // Called once poll() has reported the descriptor ready. Objects whose signal is consumed by
    // a wait (auto-reset events, semaphores) take it here; false means another waiter took it first.
    virtual bool TryAcquire() = 0;
    // Gives back a signal taken by TryAcquire (used when a wait for all must start again).
    virtual void Restore() {}

protected:
    int m_fd = -1;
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

private:
    bool m_bManualReset;
};

// A counting semaphore with a maximum count (eventfd in semaphore mode plus a counter).
class CSemaphore : public CWaitable {
public:
    CSemaphore(LONG lInitialCount, LONG lMaximumCount);
    // Fails, changing nothing, when the count would pass the maximum.
    bool Release(LONG lCount = 1, LONG* pPrevious = nullptr);
    LONG GetCount() const;
    bool TryAcquire() override;
    void Restore() override;

private:
    mutable std::mutex m_lock;
    LONG m_lCount;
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

// A descriptor owned elsewhere (a socket, a pipe), waited for readability or writability.
class CFdWaitable : public CWaitable {
public:
    CFdWaitable(int fd, short events) : m_events(events) { m_fd = fd; }
    ~CFdWaitable() override { m_fd = -1; }
    short PollEvents() const override { return m_events; }
    bool TryAcquire() override { return true; }

private:
    short m_events;
};

// Waits for the first (bWaitAll false) or for all (true) of the objects.
// Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED, as the Windows call does.
DWORD WaitForMultipleObjects(const std::vector<CWaitable*>& objects, bool bWaitAll, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, bool bWaitAll, DWORD dwMilliseconds);
DWORD WaitForSingleObject(CWaitable& object, DWORD dwMilliseconds);
