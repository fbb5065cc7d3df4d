#pragma once
// The interface through which the pool hands work to its workers. The base refuses everything;
// the pool creates a concrete queue through a CRuntimeFactory.
#include "net/ThreadPoolRequest.h"
#include "platform/Types.h"

class CThreadPoolQueue {
public:
    CThreadPoolQueue() = default;
    virtual ~CThreadPoolQueue() = default;
    CThreadPoolQueue(const CThreadPoolQueue&) = delete;
    CThreadPoolQueue& operator=(const CThreadPoolQueue&) = delete;

    virtual BOOL Create(int nQueueSize);
    // Waits up to dwMilliseconds (INFINITE: no limit) for a free place, then adds.
    virtual BOOL AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock);
    // Adds without waiting for a free place.
    virtual BOOL AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock);
    // Takes the next request for worker nThreadIndex within dwMilliseconds. With bPumpMessages
    // the wait also wakes for the calling thread's window messages, dispatches them and gives FALSE.
    virtual BOOL TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds, BOOL bLock,
                             BOOL bPumpMessages);
    virtual BOOL IsOpen();
    virtual BOOL SupportsDirected();
    // Removes close requests still directed at a worker whose thread has ended (one that left
    // through its stop flag never took its own), so its next thread does not end at once.
    // Returns how many were removed.
    virtual int DiscardCloseRequests(int nThreadIndex);
};
