#pragma once
// The unbounded queue (a completion port in the original design): undirected requests only, no
// limit on how many wait, taken in arrival order. Requests still in it when it closes are dropped
// without disposal, so the recycling of workers (which needs directed requests) is refused with it.
#include "net/ThreadPoolQueue.h"

#include <deque>
#include <memory>
#include <mutex>

class CSemaphore;

class CIOCPThreadPoolQueue : public CThreadPoolQueue {
public:
    CIOCPThreadPoolQueue();
    ~CIOCPThreadPoolQueue() override;

    BOOL Create(int nQueueSize) override;
    // A directed request gives FALSE; the limit and lock arguments are not used.
    BOOL AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock) override;
    BOOL AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock) override;
    // The worker index, lock and pump arguments are not used.
    BOOL TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds, BOOL bLock,
                     BOOL bPumpMessages) override;
    BOOL IsOpen() override;
    BOOL SupportsDirected() override { return FALSE; }
    virtual BOOL Close();

protected:
    // Counts the waiting requests; its maximum is the largest count, which no queue reaches.
    std::unique_ptr<CSemaphore> m_hPort;
    std::mutex m_lock;
    std::deque<CThreadPoolRequest> m_Requests;
};
