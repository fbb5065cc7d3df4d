#pragma once
// A fixed-size pool of worker threads fed by one queue, with optional periodic recycling of
// the workers' threads.
//
// Lock order: m_csWorkers before the queue's own lock. Workers never take m_csWorkers, so Stop
// may wait for them while holding it; the recycling thread does take it, so nobody waits for the
// recycling thread while holding it.
#include "net/RuntimeFactory.h"
#include "net/ThreadPoolClient.h"
#include "net/ThreadPoolQueue.h"
#include "platform/CriticalSection.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <memory>
#include <vector>

class CThreadPoolServer {
public:
    CThreadPoolServer() = default;
    virtual ~CThreadPoolServer();  // calls Stop
    CThreadPoolServer(const CThreadPoolServer&) = delete;
    CThreadPoolServer& operator=(const CThreadPoolServer&) = delete;

    // Creates the queue and nPoolSize workers (indices 0..nPoolSize-1), each with a suspended
    // thread; resumes them in index order unless bStartSuspended. A second Start replaces the
    // first pool. FALSE after tearing down what was built.
    virtual BOOL Start(const CRuntimeFactory<CThreadPoolClient>& workerClass,
                       const CRuntimeFactory<CThreadPoolQueue>& queueClass, int nPoolSize, int nQueueSize,
                       BOOL bStartSuspended, int nPriority = THREAD_PRIORITY_NORMAL, unsigned nStackSize = 0);
    // Returns when every worker thread has ended and the workers and the queue are deleted.
    virtual void Stop();
    // Throws std::invalid_argument for an index outside 0..size-1.
    virtual CThreadPoolClient* GetWorker(int nIndex);
    // Waits for every worker's init signal; TRUE when all OnThreadStart returned TRUE. Once after
    // Start, with the workers resumed: it holds the workers' lock, so a Stop meanwhile waits for it.
    virtual BOOL WaitForWorkersStarted();
    // Body of the recycling thread.
    virtual unsigned RecycleMonitor();
    // Replaces the next worker's thread (index order, wrapping); TRUE when it got a new one.
    virtual BOOL RecycleNextWorker();

    // Every worker is recycled once per dwMinutes, one after another. FALSE when recycling is asked
    // for on a queue without directed requests or its thread cannot start. (FALSE, 0) ends it.
    BOOL SetMaxThreadClientLifetime(BOOL bEnable, DWORD dwMinutes);

    // Resumes every worker's thread in index order (after a suspended Start).
    void ResumeWorkers();
    int GetWorkerCount();
    CThreadPoolQueue* GetQueue() const { return m_pQueue; }

protected:
    // The same in milliseconds per full round; the public unit is minutes, tests use this.
    BOOL SetRecyclePeriodMs(BOOL bEnable, DWORD dwPeriodMs);
    void DeleteWorkers();

public:
    std::vector<CThreadPoolClient*> m_Workers;
    CThreadPoolQueue* m_pQueue = nullptr;
    CCriticalSection m_csWorkers;
    BOOL m_bRecycle = FALSE;
    DWORD m_dwRecycleMinutes = 0;
    std::unique_ptr<CThread> m_pRecycleThread;
    CEvent m_evtStopRecycling{false, false};
    int m_nNextToRecycle = 0;

protected:
    DWORD m_dwRecyclePeriodMs = 0;
};
