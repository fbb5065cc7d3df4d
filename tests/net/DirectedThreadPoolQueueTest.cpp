/*
 * Checks how requests pass from producers to workers through three queues. The directed queue has
 * a fixed number of places for undirected requests and as many again for each worker, hands a
 * worker its own requests first, and on a full queue waits up to the given limit. The HTTP variant
 * also closes the connections still waiting in it when it is deleted. The IOCP queue is unbounded,
 * keeps arrival order and refuses directed requests. Requests carry small integers as data, so a
 * test can tell which one it took.
 */
#include "net/DirectedThreadPoolQueue.h"

#include "net/HttpConnectionRecord.h"
#include "net/HttpDirectedThreadPoolQueue.h"
#include "net/IOCPThreadPoolQueue.h"
#include "tests/net/LoopbackPair.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kQueueSize = 10;

// An undirected request: the direction fields keep their defaults, so any worker may take it.
CThreadPoolRequest Work(void* pData = nullptr)
{
    CThreadPoolRequest r;
    r.m_pData = pData;
    return r;
}

// Both fields matter: the flag makes the request directed, the index names the one worker that may
// take it.
CThreadPoolRequest DirectedWork(int nTarget, void* pData = nullptr)
{
    CThreadPoolRequest r = Work(pData);
    r.m_bDirected = TRUE;
    r.m_nTargetThread = nTarget;
    return r;
}

// The pointer is only compared or turned back into its number, never followed. Tags start at 1, so
// none equals the null that Work uses by default.
void* Tag(std::intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

class DirectedQueue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(queue.Create(kQueueSize)); }
    CDirectedThreadPoolQueue queue;
};

}  // namespace

TEST_F(DirectedQueue, TakesTenThenRefusesTheEleventhWithoutWaiting)
{
    // With limit 0 a full queue answers false instead of waiting; tags 1 to 10 fill it and 99 is
    // turned away without changing the count.
    for (int i = 0; i < kQueueSize; ++i) {
        EXPECT_TRUE(queue.AddRequest(Work(Tag(i + 1)), 0, TRUE)) << i;
    }
    EXPECT_FALSE(queue.AddRequest(Work(Tag(99)), 0, TRUE));
    EXPECT_EQ(queue.GetPendingCount(), kQueueSize);
}

TEST_F(DirectedQueue, EleventhWithoutLimitWaitsForATaker)
{
    for (int i = 0; i < kQueueSize; ++i) {
        ASSERT_TRUE(queue.AddRequest(Work(Tag(i + 1)), 0, TRUE));
    }
    // Runs on its own thread because INFINITE blocks while the queue is full. Still not ready
    // after 50 ms, it is waiting; taking one request frees the place it needs.
    auto adder = std::async(std::launch::async, [&] { return queue.AddRequest(Work(Tag(11)), INFINITE, TRUE); });
    EXPECT_EQ(adder.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    CThreadPoolRequest taken;
    ASSERT_TRUE(queue.TakeRequest(taken, 0, 1000, TRUE, FALSE));
    EXPECT_EQ(taken.m_pData, Tag(1));  // arrival order
    ASSERT_EQ(adder.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(adder.get());
    // Ten less the one taken plus the one that waited: full again.
    EXPECT_EQ(queue.GetPendingCount(), kQueueSize);
}

TEST_F(DirectedQueue, DirectedRequestIsTakenOnlyByItsWorker)
{
    ASSERT_TRUE(queue.AddRequest(DirectedWork(3, Tag(3)), 0, TRUE));
    CThreadPoolRequest taken;
    // A worker that may not take the request sees an empty queue, and its failed take leaves the
    // request in place for worker 3.
    for (int other : {0, 4, 9}) {
        EXPECT_FALSE(queue.TakeRequest(taken, other, 0, TRUE, FALSE)) << other;
    }
    ASSERT_TRUE(queue.TakeRequest(taken, 3, 0, TRUE, FALSE));
    EXPECT_EQ(taken.m_pData, Tag(3));
    EXPECT_TRUE(taken.m_bDirected);
    EXPECT_EQ(queue.GetPendingCount(), 0);
}

TEST_F(DirectedQueue, DirectedRequestComesBeforeAnUndirectedOne)
{
    // The undirected request goes in first, so arrival order alone would give tag 1; worker 2
    // still gets tag 2 first.
    ASSERT_TRUE(queue.AddRequest(Work(Tag(1)), 0, TRUE));
    ASSERT_TRUE(queue.AddRequest(DirectedWork(2, Tag(2)), 0, TRUE));
    CThreadPoolRequest taken;
    ASSERT_TRUE(queue.TakeRequest(taken, 2, 0, TRUE, FALSE));
    EXPECT_EQ(taken.m_pData, Tag(2));
    ASSERT_TRUE(queue.TakeRequest(taken, 2, 0, TRUE, FALSE));
    EXPECT_EQ(taken.m_pData, Tag(1));
}

TEST_F(DirectedQueue, DirectedPlacesAreCountedPerWorker)
{
    // Ten requests use up worker 5's places only: the next for worker 5 is refused, while worker 6
    // and the undirected places still have room.
    for (int i = 0; i < kQueueSize; ++i) {
        ASSERT_TRUE(queue.AddRequest(DirectedWork(5), 0, TRUE));
    }
    EXPECT_FALSE(queue.AddRequest(DirectedWork(5), 0, TRUE));
    EXPECT_TRUE(queue.AddRequest(DirectedWork(6), 0, TRUE));
    EXPECT_TRUE(queue.AddRequest(Work(), 0, TRUE));
}

TEST_F(DirectedQueue, EmptyQueueWithLimitZeroAnswersAtOnce)
{
    CThreadPoolRequest taken;
    EXPECT_FALSE(queue.TakeRequest(taken, 0, 0, TRUE, FALSE));
}

TEST_F(DirectedQueue, NoLimitAddPastTheMaximumFailsAndLeavesNothing)
{
    for (int i = 0; i < kQueueSize; ++i) {
        ASSERT_TRUE(queue.AddRequestNoLimit(Work(), TRUE));
    }
    // This call takes no time limit, so a full queue means failure at once, and the count shows
    // that the refused request was not left behind.
    EXPECT_FALSE(queue.AddRequestNoLimit(Work(), TRUE));
    EXPECT_EQ(queue.GetPendingCount(), kQueueSize);
}

TEST_F(DirectedQueue, WorkerIndicesOutsideTheQueueThrow)
{
    CThreadPoolRequest taken;
    // Valid indices run from 0 to kQueueSize - 1, here 9. The check covers both taking and adding,
    // and a rejected add leaves the queue empty.
    EXPECT_THROW(queue.TakeRequest(taken, kQueueSize, 0, TRUE, FALSE), std::invalid_argument);
    EXPECT_THROW(queue.TakeRequest(taken, -1, 0, TRUE, FALSE), std::invalid_argument);
    EXPECT_THROW(queue.AddRequest(DirectedWork(kQueueSize), 0, TRUE), std::invalid_argument);
    EXPECT_EQ(queue.GetPendingCount(), 0);
}

TEST_F(DirectedQueue, CloseDropsRequestsAndMakesItClosed)
{
    ASSERT_TRUE(queue.AddRequest(Work(), 0, TRUE));
    EXPECT_TRUE(queue.IsOpen());
    EXPECT_TRUE(queue.SupportsDirected());
    EXPECT_TRUE(queue.Close(TRUE));
    EXPECT_FALSE(queue.IsOpen());
    EXPECT_EQ(queue.GetPendingCount(), 0);
    // A closed queue refuses new requests even though its places are free.
    EXPECT_FALSE(queue.AddRequestNoLimit(Work(), TRUE));
}

TEST_F(DirectedQueue, ManyProducersAndConsumersLoseNothing)
{
    constexpr int kPerProducer = 500;
    constexpr int kProducers = 4;
    std::atomic<long long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::thread> consumers;
    for (int w = 0; w < kQueueSize; ++w) {
        // The index is captured by value: the loop changes w while the threads are already
        // running.
        consumers.emplace_back([&, w] {
            CThreadPoolRequest r;
            for (;;) {
                if (!queue.TakeRequest(r, w, INFINITE, TRUE, FALSE)) {
                    continue;
                }
                if (r.m_nType == CThreadPoolRequest::kClose) {
                    return;
                }
                sum += reinterpret_cast<std::intptr_t>(r.m_pData);
                ++count;
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 1; i <= kPerProducer; ++i) {
                queue.AddRequest(Work(Tag(i)), INFINITE, TRUE);
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    // One close directed at each worker, so none can take two and leave another waiting for ever.
    // They are sent after the producers have finished; with the workers gone, a producer waiting
    // without limit on a full queue would never return.
    for (int w = 0; w < kQueueSize; ++w) {
        CThreadPoolRequest close = DirectedWork(w);
        close.m_nType = CThreadPoolRequest::kClose;
        queue.AddRequest(close, INFINITE, TRUE);
    }
    for (auto& t : consumers) {
        t.join();
    }
    // A directed close overtakes undirected work, so workers may leave requests behind. Taken plus
    // pending must still be 4 x 500 = 2000.
    EXPECT_EQ(count.load() + queue.GetPendingCount(), kProducers * kPerProducer);
    // Whatever a worker left (it may have taken its close first) is still counted exactly.
    CThreadPoolRequest r;
    while (queue.TakeRequest(r, 0, 0, TRUE, FALSE)) {
        sum += reinterpret_cast<std::intptr_t>(r.m_pData);
    }
    // Each producer adds 1 to 500, which sums to 125250, so four give 501000. A lost or repeated
    // request would change the total.
    EXPECT_EQ(sum.load(), static_cast<long long>(kProducers) * kPerProducer * (kPerProducer + 1) / 2);
}

TEST(HttpDirectedThreadPoolQueue, DeletingItClosesTheWaitingConnections)
{
    CLoopbackPair pairs[2];
    auto pQueue = std::make_unique<CHttpDirectedThreadPoolQueue>();
    ASSERT_TRUE(pQueue->Create(kQueueSize));
    for (CLoopbackPair& pair : pairs) {
        ASSERT_TRUE(pair.Open());
        auto* pRecord = new CHttpConnectionRecord;
        // The record now holds the server socket, so the client can see a close only when the
        // queue disposes of the record.
        pRecord->m_Socket.Attach(pair.server.Detach());
        ASSERT_TRUE(pQueue->AddRequest(Work(pRecord), 0, TRUE));
    }
    CThreadPoolRequest close = DirectedWork(0);
    close.m_nType = CThreadPoolRequest::kClose;
    ASSERT_TRUE(pQueue->AddRequest(close, 0, TRUE));  // no data: skipped
    pQueue.reset();
    for (CLoopbackPair& pair : pairs) {
        ASSERT_TRUE(pair.client.WaitReadable(2000));
        char c;
        EXPECT_EQ(pair.client.Receive(&c, 1), 0);  // closed by the queue
    }
}

TEST(IOCPThreadPoolQueue, RefusesDirectedRequests)
{
    CIOCPThreadPoolQueue queue;
    ASSERT_TRUE(queue.Create(kQueueSize));
    EXPECT_FALSE(queue.SupportsDirected());
    // Refused at once despite the INFINITE limit, since no wait could make room for a directed
    // request here.
    EXPECT_FALSE(queue.AddRequest(DirectedWork(1), INFINITE, TRUE));
    EXPECT_FALSE(queue.AddRequestNoLimit(DirectedWork(1), TRUE));
}

TEST(IOCPThreadPoolQueue, HasNoBoundAndKeepsArrivalOrder)
{
    CIOCPThreadPoolQueue queue;
    ASSERT_TRUE(queue.Create(kQueueSize));
    constexpr int kMany = 1000;
    // Created with 10, yet 1000 requests go in with limit 0 and none is refused.
    for (int i = 1; i <= kMany; ++i) {
        ASSERT_TRUE(queue.AddRequest(Work(Tag(i)), 0, TRUE));
    }
    CThreadPoolRequest r;
    for (int i = 1; i <= kMany; ++i) {
        // Worker 7 gets them all in order, so its index selects nothing; each comes out marked
        // undirected, with target -1.
        ASSERT_TRUE(queue.TakeRequest(r, 7, 0, TRUE, FALSE));
        EXPECT_EQ(r.m_pData, Tag(i));
        EXPECT_FALSE(r.m_bDirected);
        EXPECT_EQ(r.m_nTargetThread, -1);
    }
    EXPECT_FALSE(queue.TakeRequest(r, 0, 0, TRUE, FALSE));
    EXPECT_TRUE(queue.Close());
    EXPECT_FALSE(queue.IsOpen());
}
