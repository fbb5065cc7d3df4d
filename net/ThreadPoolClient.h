#pragma once
// One worker of the pool. Subclasses override the hooks; the pool creates them through a
// CRuntimeFactory and owns them. A recycled worker outlives its threads.
#include "net/ThreadPoolRequest.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <atomic>
#include <memory>

class CThreadPoolServer;

class CThreadPoolClient {
public:
    CThreadPoolClient() = default;
    virtual ~CThreadPoolClient() = default;
    CThreadPoolClient(const CThreadPoolClient&) = delete;
    CThreadPoolClient& operator=(const CThreadPoolClient&) = delete;

    // Sets m_lRequestToStop and signals m_evtRequestToStop. Overrides call the base too.
    virtual void RequestStop();
    virtual BOOL OnThreadStart() { return TRUE; }
    // Its result is the thread's exit code.
    virtual BOOL OnThreadExit() { return TRUE; }
    // TRUE keeps the worker serving.
    virtual BOOL ProcessRequest(CThreadPoolRequest& request);
    // Takes requests from the pool's queue until a close request, a FALSE from ProcessRequest
    // or the stop flag.
    virtual void ServeRequests();
    // The whole life of one thread: OnThreadStart, the init signal, ServeRequests, OnThreadExit.
    virtual unsigned ThreadBody();

    bool IsStopRequested() const { return m_lRequestToStop.load() != 0; }
    // Withdraws a stop request so a new thread serves again (recycling). Overrides that signal
    // events of their own in RequestStop reset them here too, and call the base.
    virtual void ClearStopRequest();

    // The worker's current thread; replaced when recycled.
    std::unique_ptr<CThread> m_pWorkerThread;
    CThreadPoolServer* m_pPoolServer = nullptr;
    std::atomic<LONG> m_lRequestToStop{0};
    // Manual reset; signalled together with the flag, so a wait of the worker's can include it.
    CEvent m_evtRequestToStop{true, false};
    // Auto reset; signalled by the thread once OnThreadStart has returned.
    CEvent m_evtInitCompleted{false, false};
    std::atomic<LONG> m_bInitOK{0};
    int m_nPriority = THREAD_PRIORITY_NORMAL;
    unsigned m_nStackSize = 0;
    int m_nThreadIndex = -1;
    // When TRUE the worker also wakes for its thread's window messages while it waits for work.
    BOOL m_bPumpMessages = FALSE;
};
