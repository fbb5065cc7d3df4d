#pragma once
// A bounded queue of semaphores that can also direct a request at one worker. Counting is done by
// the semaphores outside the lock; m_csRequests guards only the array, for an append or a
// search-and-remove (the wake-ups of a post and of a take are given after it is left). Worker
// indices must lie below the queue size. A worker about to sleep first watches the queue for a
// few microseconds: an undirected request posted meanwhile is held for it, and it takes it
// without either side making a system call (no wake-up, no sleep).
#include "net/ThreadPoolQueue.h"
#include "platform/CriticalSection.h"
#include "platform/Waitable.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class CDirectedThreadPoolQueue : public CThreadPoolQueue {
public:
    CDirectedThreadPoolQueue() = default;
    ~CDirectedThreadPoolQueue() override;  // Close(TRUE)

    BOOL Create(int nQueueSize) override;
    // A directed request whose target lies outside the queue throws std::invalid_argument.
    BOOL AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock) override;
    BOOL AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock) override;
    // A directed request for this worker wins over an undirected one. A bad index throws
    // std::invalid_argument.
    BOOL TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds, BOOL bLock,
                     BOOL bPumpMessages) override;
    BOOL IsOpen() override;
    BOOL SupportsDirected() override { return TRUE; }
    int DiscardCloseRequests(int nThreadIndex) override;

    // Drops waiting requests without looking at their data and closes every semaphore.
    virtual BOOL Close(BOOL bLock);
    // Index into m_Requests of the first request directed at the worker, -1 when none.
    virtual int FindDirected(int nThreadIndex);
    virtual int FindUndirected();
    virtual int GetPendingCount();

    // How long a worker watches before it sleeps (0: it sleeps at once).
    void SetSpinTime(std::chrono::microseconds spin) { m_spinTime = spin; }
    // Workers watching now.
    int GetSpinningCount();

protected:
    // Throws std::invalid_argument when the index has no per-worker semaphores.
    void CheckIndex(int nThreadIndex) const;
    // The ready semaphore a request signals: its worker's, or the shared one. Under the lock.
    CSemaphore* ReadyFor(const CThreadPoolRequest& request);
    // Under the lock, the request appended: true when a watching worker will take it, so that
    // nothing need be signalled.
    bool HoldForSpinner(const CThreadPoolRequest& request);
    // Watches the queue up to the spin time; true with a request held for this worker taken.
    bool Spin(CThreadPoolRequest& request, int nThreadIndex, BOOL bLock);

    std::unique_ptr<CSemaphore> m_hFreeSlots;
    std::unique_ptr<CSemaphore> m_hUndirectedReady;
    CCriticalSection m_csRequests;
    std::vector<CThreadPoolRequest> m_Requests;
    std::vector<std::unique_ptr<CSemaphore>> m_FreeSlotsPerWorker;
    std::vector<std::unique_ptr<CSemaphore>> m_ReadyPerWorker;
    // Per worker: its own ready semaphore and the shared undirected one, so that one undirected
    // request wakes one idle worker instead of all of them.
    std::vector<std::unique_ptr<CWaitSet>> m_WaitSetPerWorker;
    // Workers watching, and undirected requests in m_Requests held for them instead of counted
    // in m_hUndirectedReady (never more than the watchers). Changed under the lock; the count
    // held is read without it by the watchers.
    int m_nSpinning = 0;
    std::atomic<int> m_nHeldForSpinners{0};
    std::chrono::microseconds m_spinTime{kDefaultSpin};

public:
    // Tens of microseconds: long enough for a loop's next complete request under load, short
    // against a request's own time, so an idle pool costs nothing.
    static constexpr std::chrono::microseconds kDefaultSpin{50};
};
