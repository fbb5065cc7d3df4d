#include "net/ThreadPoolServer.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The most handles one wait was allowed to hold where this pool was designed; kept so that very
// large pools wait in the same groups.
constexpr std::size_t kMaxWaitObjects = 64;

// Waits for all of the objects, a group at a time; false when a wait failed.
bool WaitForAllInGroups(const std::vector<CWaitable*>& objects)
{
    for (std::size_t first = 0; first < objects.size(); first += kMaxWaitObjects) {
        const std::size_t last = std::min(objects.size(), first + kMaxWaitObjects);
        std::vector<CWaitable*> group(objects.begin() + static_cast<std::ptrdiff_t>(first),
                                      objects.begin() + static_cast<std::ptrdiff_t>(last));
        if (WaitForMultipleObjects(group, true, INFINITE) != WAIT_OBJECT_0) {
            return false;
        }
    }
    return true;
}

CThreadPoolRequest CloseRequestFor(CThreadPoolQueue& queue, int nIndex)
{
    CThreadPoolRequest request;
    request.m_nType = CThreadPoolRequest::kClose;
    if (queue.SupportsDirected()) {
        request.m_bDirected = TRUE;
        request.m_nTargetThread = nIndex;
    }
    return request;
}

// Gives the worker a new, suspended thread with its stored priority and stack size.
bool CreateWorkerThread(CThreadPoolClient& worker)
{
    worker.m_pWorkerThread = std::make_unique<CThread>();
    CThreadPoolClient* pWorker = &worker;
    return worker.m_pWorkerThread->Create([pWorker]() { return pWorker->ThreadBody(); }, true, worker.m_nPriority,
                                          worker.m_nStackSize);
}

}  // namespace

CThreadPoolServer::~CThreadPoolServer()
{
    Stop();
}

BOOL CThreadPoolServer::Start(const CRuntimeFactory<CThreadPoolClient>& workerClass,
                              const CRuntimeFactory<CThreadPoolQueue>& queueClass, int nPoolSize, int nQueueSize,
                              BOOL bStartSuspended, int nPriority, unsigned nStackSize)
{
    Stop();
    m_pQueue = queueClass ? queueClass() : nullptr;
    if (m_pQueue == nullptr) {
        return FALSE;
    }
    CSingleLock lock(m_csWorkers);
    bool bFailed = !m_pQueue->Create(nQueueSize) || !workerClass;
    m_Workers.clear();
    m_Workers.reserve(static_cast<std::size_t>(std::max(nPoolSize, 0)));
    m_nNextToRecycle = 0;
    for (int i = 0; !bFailed && i < nPoolSize; ++i) {
        CThreadPoolClient* pWorker = workerClass();
        if (pWorker == nullptr) {
            bFailed = true;
            break;
        }
        pWorker->m_pPoolServer = this;
        pWorker->m_nPriority = nPriority;
        pWorker->m_nStackSize = nStackSize;
        pWorker->m_nThreadIndex = i;
        if (!CreateWorkerThread(*pWorker)) {
            delete pWorker;
            bFailed = true;
            break;
        }
        m_Workers.push_back(pWorker);
    }
    if (bFailed) {
        Stop();
        return FALSE;
    }
    if (!bStartSuspended) {
        ResumeWorkers();
    }
    return TRUE;
}

void CThreadPoolServer::ResumeWorkers()
{
    CSingleLock lock(m_csWorkers);
    for (CThreadPoolClient* pWorker : m_Workers) {
        if (pWorker->m_pWorkerThread != nullptr && !pWorker->m_pWorkerThread->IsStarted()) {
            pWorker->m_pWorkerThread->ResumeThread();
        }
    }
}

void CThreadPoolServer::Stop()
{
    // Recycling ends first and outside m_csWorkers: its thread takes that lock itself.
    SetMaxThreadClientLifetime(FALSE, 0);

    CSingleLock lock(m_csWorkers);
    if (!m_Workers.empty()) {
        for (CThreadPoolClient* pWorker : m_Workers) {
            pWorker->RequestStop();
        }
        // Lock order: m_csWorkers (held) before the queue's own lock (taken by AddRequest).
        if (m_pQueue != nullptr && m_pQueue->IsOpen()) {
            for (int i = 0; i < static_cast<int>(m_Workers.size()); ++i) {
                m_pQueue->AddRequest(CloseRequestFor(*m_pQueue, i), INFINITE, TRUE);
            }
        }
        // A thread never resumed has nothing to wait for; it is discarded with its object.
        std::vector<CWaitable*> ends;
        for (CThreadPoolClient* pWorker : m_Workers) {
            if (pWorker->m_pWorkerThread != nullptr && pWorker->m_pWorkerThread->IsStarted()) {
                ends.push_back(&pWorker->m_pWorkerThread->GetEndEvent());
            }
        }
        WaitForAllInGroups(ends);
        DeleteWorkers();
    }
    delete m_pQueue;
    m_pQueue = nullptr;
}

void CThreadPoolServer::DeleteWorkers()
{
    for (CThreadPoolClient* pWorker : m_Workers) {
        pWorker->m_pWorkerThread.reset();
        delete pWorker;
    }
    m_Workers.clear();
}

CThreadPoolClient* CThreadPoolServer::GetWorker(int nIndex)
{
    CSingleLock lock(m_csWorkers);
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_Workers.size()) {
        throw std::invalid_argument("worker index outside the pool");
    }
    return m_Workers[static_cast<std::size_t>(nIndex)];
}

int CThreadPoolServer::GetWorkerCount()
{
    CSingleLock lock(m_csWorkers);
    return static_cast<int>(m_Workers.size());
}

BOOL CThreadPoolServer::WaitForWorkersStarted()
{
    // Held for the whole wait, so a Stop on another thread cannot delete the workers whose events
    // are being waited for. Workers never take this lock, so they still signal their start.
    CSingleLock lock(m_csWorkers);
    if (m_Workers.empty()) {
        return FALSE;
    }
    std::vector<CWaitable*> inits;
    for (CThreadPoolClient* pWorker : m_Workers) {
        inits.push_back(&pWorker->m_evtInitCompleted);
    }
    if (!WaitForAllInGroups(inits)) {
        return FALSE;
    }
    BOOL bAllOK = TRUE;
    for (CThreadPoolClient* pWorker : m_Workers) {
        bAllOK = bAllOK && pWorker->m_bInitOK.load() != 0;
    }
    return bAllOK;
}

BOOL CThreadPoolServer::SetMaxThreadClientLifetime(BOOL bEnable, DWORD dwMinutes)
{
    const unsigned long long ullPeriod = static_cast<unsigned long long>(dwMinutes) * 60000ULL;
    const BOOL bResult =
        SetRecyclePeriodMs(bEnable, static_cast<DWORD>(std::min<unsigned long long>(ullPeriod, INFINITE - 1)));
    m_dwRecycleMinutes = m_bRecycle ? dwMinutes : 0;
    return bResult;
}

BOOL CThreadPoolServer::SetRecyclePeriodMs(BOOL bEnable, DWORD dwPeriodMs)
{
    if (m_pRecycleThread != nullptr) {
        m_evtStopRecycling.SetEvent();
        m_pRecycleThread->Join(INFINITE);
        m_pRecycleThread.reset();
    }
    m_evtStopRecycling.ResetEvent();
    m_bRecycle = bEnable;
    m_dwRecyclePeriodMs = bEnable ? dwPeriodMs : 0;
    if (!bEnable) {
        return TRUE;
    }
    if (m_pQueue == nullptr || !m_pQueue->SupportsDirected()) {
        m_bRecycle = FALSE;
        m_dwRecyclePeriodMs = 0;
        return FALSE;
    }
    auto pThread = std::make_unique<CThread>();
    if (!pThread->Create([this]() { return RecycleMonitor(); }, true, THREAD_PRIORITY_IDLE, 0) ||
        !pThread->ResumeThread()) {
        m_bRecycle = FALSE;
        m_dwRecyclePeriodMs = 0;
        return FALSE;
    }
    m_pRecycleThread = std::move(pThread);
    return TRUE;
}

unsigned CThreadPoolServer::RecycleMonitor()
{
    DWORD dwInterval;
    {
        CSingleLock lock(m_csWorkers);
        const DWORD dwWorkers = static_cast<DWORD>(std::max<std::size_t>(m_Workers.size(), 1));
        // Each worker once per period, one after another.
        dwInterval = std::max<DWORD>(m_dwRecyclePeriodMs / dwWorkers, 1);
    }
    for (;;) {
        const DWORD dwWait = WaitForSingleObject(m_evtStopRecycling, dwInterval);
        if (dwWait != WAIT_TIMEOUT) {
            return 0;  // asked to stop (or the wait failed: nothing more can be timed)
        }
        RecycleNextWorker();
    }
}

BOOL CThreadPoolServer::RecycleNextWorker()
{
    CSingleLock lock(m_csWorkers);
    if (m_Workers.empty() || m_pQueue == nullptr) {
        return FALSE;
    }
    const int nCount = static_cast<int>(m_Workers.size());
    const int i = m_nNextToRecycle % nCount;
    CThreadPoolClient* pWorker = GetWorker(i);

    pWorker->RequestStop();
    CThread* pThread = pWorker->m_pWorkerThread.get();
    if (pThread != nullptr && pThread->IsStarted() && !pThread->HasEnded()) {
        // Lock order: m_csWorkers (held) before the queue's own lock.
        m_pQueue->AddRequest(CloseRequestFor(*m_pQueue, i), INFINITE, TRUE);
    }
    if (pThread != nullptr) {
        pThread->Join(INFINITE);
    }
    pWorker->m_pWorkerThread.reset();
    // A worker that left through its stop flag never took its close request; its new thread
    // must not take it instead.
    m_pQueue->DiscardCloseRequests(i);

    pWorker->ClearStopRequest();
    const bool bStarted = CreateWorkerThread(*pWorker) && pWorker->m_pWorkerThread->ResumeThread();
    m_nNextToRecycle = (i + 1) % nCount;
    return bStarted ? TRUE : FALSE;
}
