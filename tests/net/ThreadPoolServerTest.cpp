/*
 * Runs a pool of ten test workers and watches them start, serve, stop and be recycled. A test
 * posts a CJob by pointer through the pool's queue; a CTestWorker carries it out and reports to
 * the CProbe that the fixture's workers share. Tests wait on the probe's semaphores and the job's
 * event, each wait bounded by kBound, and then check what was recorded. A job and its socket must
 * outlive the worker's use of them, so tests stop the pool or wait for completion first.
 */
#include "net/ThreadPoolServer.h"

#include "net/DirectedThreadPoolQueue.h"
#include "net/HttpSocket.h"
#include "net/IOCPThreadPoolQueue.h"
#include "net/WaitableTimer.h"
#include "tests/net/LoopbackPair.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kPoolSize = 10;
constexpr DWORD kBound = 10000;  // no test step may take longer than this

// What the test workers report, shared by all of them.
struct CProbe {
    // Guards starts, nExits and processedBy, which the workers change concurrently. nFailingIndex
    // is read without it and so must be set before the pool starts.
    std::mutex lock;
    std::vector<int> starts;
    int nExits = 0;
    // No worker has index -1, so by default no start is made to fail.
    int nFailingIndex = -1;
    // A semaphore keeps its count, so a start or a finished job signalled before the test begins
    // to wait is not lost.
    CSemaphore started{0, 100000};
    CSemaphore processed{0, 100000};
    std::vector<int> processedBy;

    // Returns a copy, so the caller can go through it while workers go on adding entries.
    std::vector<int> Starts()
    {
        std::lock_guard<std::mutex> g(lock);
        return starts;
    }
};

// The work a test posts; the worker that runs it signals the probe.
struct CJob {
    // kSignal finishes at once, kBlockUntilStop holds its worker until a stop is requested, and
    // the two reads hold it inside a socket receive.
    enum EKind { kSignal, kBlockUntilStop, kPolledRead, kEventRead } eKind = kSignal;
    CHttpSocket* pSocket = nullptr;
    CEvent evtRunning{true, false};
    // Starts as true, so a test that finds false knows that the reader returned it.
    bool bReadResult = true;
};

class CTestWorker : public CThreadPoolClient {
public:
    explicit CTestWorker(CProbe& probe) : m_probe(probe) { }

    // As the HTTP client does: a reader stop event of its own, signalled with the base's.
    void RequestStop() override
    {
        // Both events are needed: kBlockUntilStop waits on the base's, while the event-driven read
        // is handed m_evtStopReading.
        CThreadPoolClient::RequestStop();
        m_evtStopReading.SetEvent();
    }
    void ClearStopRequest() override
    {
        // Undoes both signals. If the reader's event stayed set, a worker given a new thread could
        // see its next event read end at once.
        CThreadPoolClient::ClearStopRequest();
        m_evtStopReading.ResetEvent();
    }
    BOOL OnThreadStart() override
    {
        {
            // The index is recorded before the semaphore is released, so a test that has counted n
            // starts finds at least n entries. A start that is about to fail is recorded too.
            std::lock_guard<std::mutex> g(m_probe.lock);
            m_probe.starts.push_back(m_nThreadIndex);
        }
        m_probe.started.Release(1);
        return m_nThreadIndex == m_probe.nFailingIndex ? FALSE : TRUE;
    }
    BOOL OnThreadExit() override
    {
        std::lock_guard<std::mutex> g(m_probe.lock);
        ++m_probe.nExits;
        return TRUE;
    }
    BOOL ProcessRequest(CThreadPoolRequest& request) override
    {
        auto* pJob = static_cast<CJob*>(request.m_pData);
        // Signalled before the work begins, so a test can tell that this worker has taken the job
        // and is no longer idle.
        pJob->evtRunning.SetEvent();
        switch (pJob->eKind) {
        case CJob::kSignal: break;
        case CJob::kBlockUntilStop: WaitForSingleObject(m_evtRequestToStop, kBound); break;
        case CJob::kPolledRead: {
            CRawRequestBuffer request;
            pJob->bReadResult = pJob->pSocket->ReceiveRequestPolled(request, 30000, 4096, this);
            // The record does not free its buffer, so the worker does; deleting a null pointer is
            // harmless if nothing was allocated.
            delete[] request.m_pRawRequest;
            break;
        }
        case CJob::kEventRead: {
            CRawRequestBuffer request;
            CWaitableTimer timer;
            // A CWaitableTimer holds no timer until Create, so this must come before the read that
            // uses it.
            timer.Create(TRUE);
            pJob->bReadResult = pJob->pSocket->ReceiveRequest(request, 30000, 4096, this, timer, m_evtStopReading);
            delete[] request.m_pRawRequest;
            break;
        }
        }
        {
            std::lock_guard<std::mutex> g(m_probe.lock);
            m_probe.processedBy.push_back(m_nThreadIndex);
        }
        // Released last: once it is counted, the test may destroy the job, so pJob must not be
        // touched after this.
        m_probe.processed.Release(1);
        return TRUE;
    }

private:
    CProbe& m_probe;
    CEvent m_evtStopReading{false, false};
};

// Exposes the recycle period in milliseconds.
class CTestPool : public CThreadPoolServer {
public:
    using CThreadPoolServer::SetRecyclePeriodMs;
};

// The request carries only the job's address. The default of -1 leaves the choice of worker open,
// while 0 or more directs the job to the worker with that index.
CThreadPoolRequest JobRequest(CJob& job, int nTarget = -1)
{
    CThreadPoolRequest r;
    r.m_pData = &job;
    if (nTarget >= 0) {
        r.m_bDirected = TRUE;
        r.m_nTargetThread = nTarget;
    }
    return r;
}

// Waits for n signals of the semaphore, each within the bound.
bool WaitCount(CSemaphore& semaphore, int n)
{
    // The bound applies to each signal, not to the whole wait. Signals taken before a timeout stay
    // consumed.
    for (int i = 0; i < n; ++i) {
        if (WaitForSingleObject(semaphore, kBound) != WAIT_OBJECT_0) {
            return false;
        }
    }
    return true;
}

class ThreadPool : public ::testing::Test {
protected:
    CRuntimeFactory<CThreadPoolClient> Workers()
    {
        return [this]() -> CThreadPoolClient* { return new CTestWorker(probe); };
    }
    bool StartRunning(
        const CRuntimeFactory<CThreadPoolQueue>& queue = RuntimeClassOf<CDirectedThreadPoolQueue, CThreadPoolQueue>())
    {
        return pool.Start(Workers(), queue, kPoolSize, kPoolSize, FALSE) && pool.WaitForWorkersStarted();
    }

    // Declared before the pool and so destroyed after it, because the workers hold a reference to
    // the probe.
    CProbe probe;
    CTestPool pool;
};

}  // namespace

TEST_F(ThreadPool, StartSuspendedCreatesTenWorkersThatRunOnlyWhenResumed)
{
    ASSERT_TRUE(pool.Start(Workers(), RuntimeClassOf<CDirectedThreadPoolQueue, CThreadPoolQueue>(), kPoolSize,
                           kPoolSize, TRUE));
    ASSERT_EQ(pool.GetWorkerCount(), kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) {
        EXPECT_EQ(pool.GetWorker(i)->m_nThreadIndex, i);
        EXPECT_EQ(pool.GetWorker(i)->m_pPoolServer, &pool);
        EXPECT_FALSE(pool.GetWorker(i)->m_pWorkerThread->IsStarted());
    }
    EXPECT_TRUE(probe.Starts().empty());
    pool.ResumeWorkers();
    EXPECT_TRUE(pool.WaitForWorkersStarted());
    EXPECT_EQ(probe.Starts().size(), static_cast<std::size_t>(kPoolSize));
    pool.Stop();
    EXPECT_EQ(probe.nExits, kPoolSize);
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_EQ(pool.GetQueue(), nullptr);
}

TEST_F(ThreadPool, GetWorkerOutsideThePoolThrows)
{
    ASSERT_TRUE(StartRunning());
    // Valid indexes run from 0 to 9, so this is the first one past the end.
    EXPECT_THROW(pool.GetWorker(kPoolSize), std::invalid_argument);
    EXPECT_THROW(pool.GetWorker(-1), std::invalid_argument);
}

TEST_F(ThreadPool, StopOnAPoolNeverStartedOrNeverResumedReturns)
{
    pool.Stop();
    ASSERT_TRUE(pool.Start(Workers(), RuntimeClassOf<CDirectedThreadPoolQueue, CThreadPoolQueue>(), kPoolSize,
                           kPoolSize, TRUE));
    pool.Stop();
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_FALSE(pool.WaitForWorkersStarted());  // no workers
}

TEST_F(ThreadPool, AFailingWorkerStartMakesTheWaitFalse)
{
    probe.nFailingIndex = 4;
    ASSERT_TRUE(pool.Start(Workers(), RuntimeClassOf<CDirectedThreadPoolQueue, CThreadPoolQueue>(), kPoolSize,
                           kPoolSize, FALSE));
    EXPECT_FALSE(pool.WaitForWorkersStarted());
    pool.Stop();
}

TEST_F(ThreadPool, StartFailsWithAQueueThatCannotBeCreated)
{
    EXPECT_FALSE(
        pool.Start(Workers(), RuntimeClassOf<CThreadPoolQueue, CThreadPoolQueue>(), kPoolSize, kPoolSize, FALSE));
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_EQ(pool.GetQueue(), nullptr);
}

TEST_F(ThreadPool, WorkersServeEveryPostedRequest)
{
    // The same pool object is started again with the second queue, so a complete Stop is checked
    // as well. The exits add up over both rounds to 20.
    for (const auto& queue : {RuntimeClassOf<CDirectedThreadPoolQueue, CThreadPoolQueue>(),
                              RuntimeClassOf<CIOCPThreadPoolQueue, CThreadPoolQueue>()}) {
        ASSERT_TRUE(StartRunning(queue));
        std::vector<CJob> jobs(50);
        for (CJob& job : jobs) {
            ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(job), INFINITE, TRUE));
        }
        EXPECT_TRUE(WaitCount(probe.processed, static_cast<int>(jobs.size())));
        pool.Stop();
    }
    EXPECT_EQ(probe.nExits, 2 * kPoolSize);
}

TEST_F(ThreadPool, StopEndsIdleWorkers)
{
    ASSERT_TRUE(StartRunning());
    pool.Stop();
    EXPECT_EQ(probe.nExits, kPoolSize);
}

class ThreadPoolSlowRead : public ThreadPool, public ::testing::WithParamInterface<CJob::EKind> { };

TEST_P(ThreadPoolSlowRead, StopEndsAReadPromptly)
{
    ASSERT_TRUE(StartRunning());
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.ClientSend("GET / HTTP/1.0\r\n");  // and then silence, far shorter than the 30 s idle limit
    CJob job;
    job.eKind = GetParam();
    job.pSocket = &pair.server;
    ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(job), INFINITE, TRUE));
    // Without this wait, Stop could find the job still queued and the test would only show that
    // idle workers end.
    ASSERT_EQ(WaitForSingleObject(job.evtRunning, kBound), WAIT_OBJECT_0);
    const auto start = std::chrono::steady_clock::now();
    // Must come before the end of the test: job and pair are locals and would be destroyed before
    // the fixture's pool.
    pool.Stop();
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_FALSE(job.bReadResult);
    EXPECT_EQ(probe.nExits, kPoolSize);
}

INSTANTIATE_TEST_SUITE_P(Readers, ThreadPoolSlowRead, ::testing::Values(CJob::kPolledRead, CJob::kEventRead),
                         [](const auto& info) { return info.param == CJob::kPolledRead ? "Polled" : "Event"; });

TEST_F(ThreadPool, RecyclingIsRefusedWithoutDirectedRequests)
{
    ASSERT_TRUE(StartRunning(RuntimeClassOf<CIOCPThreadPoolQueue, CThreadPoolQueue>()));
    EXPECT_FALSE(pool.SetMaxThreadClientLifetime(TRUE, 120));
    EXPECT_FALSE(pool.m_bRecycle);
    EXPECT_TRUE(pool.SetMaxThreadClientLifetime(FALSE, 0));
}

TEST_F(ThreadPool, RecyclingIsAcceptedWithTheDirectedQueue)
{
    ASSERT_TRUE(StartRunning());
    EXPECT_TRUE(pool.SetMaxThreadClientLifetime(TRUE, 120));
    EXPECT_TRUE(pool.m_bRecycle);
    EXPECT_EQ(pool.m_dwRecycleMinutes, 120u);
    EXPECT_TRUE(pool.SetMaxThreadClientLifetime(FALSE, 0));
    EXPECT_FALSE(pool.m_bRecycle);
}

TEST_F(ThreadPool, RecyclingReplacesWorkersInIndexOrderAndWraps)
{
    ASSERT_TRUE(StartRunning());
    // Uses up the ten signals of the first starts, so that the later wait counts only recycled
    // workers.
    ASSERT_TRUE(WaitCount(probe.started, kPoolSize));
    {
        std::lock_guard<std::mutex> g(probe.lock);
        probe.starts.clear();
    }
    // 200 ms per round of ten: one worker every 20 ms.
    ASSERT_TRUE(pool.SetRecyclePeriodMs(TRUE, 200));
    // Twelve starts cover a full round and two more, so the expected order is 0 to 9, then 0 and
    // 1.
    ASSERT_TRUE(WaitCount(probe.started, kPoolSize + 2));
    // Recycling goes on until this call, so more than twelve starts may be recorded; the loop
    // below checks them all.
    ASSERT_TRUE(pool.SetMaxThreadClientLifetime(FALSE, 0));
    std::vector<int> starts = probe.Starts();
    ASSERT_GE(starts.size(), static_cast<std::size_t>(kPoolSize + 2));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i], static_cast<int>(i % kPoolSize)) << i;
    }
    // Every worker still serves after its new thread started.
    std::vector<CJob> jobs(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) {
        // Each job is directed to its own worker. Undirected, the others could cover for one that
        // did not come back.
        ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(jobs[static_cast<std::size_t>(i)], i), INFINITE, TRUE));
    }
    EXPECT_TRUE(WaitCount(probe.processed, kPoolSize));
}

TEST_F(ThreadPool, RecycledIdleWorkerServesAgain)
{
    ASSERT_TRUE(StartRunning());
    EXPECT_TRUE(pool.RecycleNextWorker());
    EXPECT_EQ(pool.m_nNextToRecycle, 1);
    CJob job;
    ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(job, 0), INFINITE, TRUE));
    ASSERT_TRUE(WaitCount(probe.processed, 1));
    std::lock_guard<std::mutex> g(probe.lock);
    // The braces make a list with one element, 0: one job was processed, by worker 0.
    EXPECT_EQ(probe.processedBy, std::vector<int>{0});
}

TEST_F(ThreadPool, RecycledBusyWorkerServesAgain)
{
    ASSERT_TRUE(StartRunning());
    CJob busy;
    busy.eKind = CJob::kBlockUntilStop;
    // Directed to worker 0 because recycling begins there; it must be the busy one.
    ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(busy, 0), INFINITE, TRUE));
    ASSERT_EQ(WaitForSingleObject(busy.evtRunning, kBound), WAIT_OBJECT_0);
    // The worker leaves through its stop flag, so its close request is never taken by it; the
    // new thread must not take it either.
    EXPECT_TRUE(pool.RecycleNextWorker());
    CJob next;
    ASSERT_TRUE(pool.GetQueue()->AddRequest(JobRequest(next, 0), INFINITE, TRUE));
    EXPECT_TRUE(WaitCount(probe.processed, 2));  // the busy job, then this one
    pool.Stop();  // before the jobs go out of scope
}
