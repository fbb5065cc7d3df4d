#include "net/DirectedThreadPoolQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

// Linux's form: a worker's wait knows the semaphores' counts without a system call, so a worker
// about to sleep can watch them; the Windows wait is the system's, and its workers sleep at once.

namespace {

constexpr int kQueueSize = 10;

CThreadPoolRequest Work(std::intptr_t nTag)
{
    CThreadPoolRequest r;
    r.m_pData = reinterpret_cast<void*>(nTag);
    return r;
}

void* Tag(std::intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

class WatchingQueue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(queue.Create(kQueueSize)); }
    CDirectedThreadPoolQueue queue;
};

// Waits (bounded) until n workers watch the queue.
bool WaitForSpinners(CDirectedThreadPoolQueue& queue, int n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.GetSpinningCount() != n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Worker 0 watching the queue, for long enough that it surely still watches when a post comes:
// its take's data, null when the take failed.
std::future<void*> WatchingTaker(CDirectedThreadPoolQueue& queue)
{
    queue.SetSpinTime(std::chrono::seconds(30));
    auto taker = std::async(std::launch::async, [&queue] {
        CThreadPoolRequest r;
        return queue.TakeRequest(r, 0, INFINITE, TRUE, FALSE) ? r.m_pData : nullptr;
    });
    EXPECT_TRUE(WaitForSpinners(queue, 1));
    return taker;
}

}  // namespace

TEST_F(WatchingQueue, AWatchingWorkerTakesAPostThatSignalsNoSleeper)
{
    auto taker = WatchingTaker(queue);
    ASSERT_TRUE(queue.AddRequest(Work(7), 0, TRUE));
    ASSERT_EQ(taker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(taker.get(), Tag(7));
    // Nothing was counted for a sleeping worker, so none finds a request that is not there.
    CThreadPoolRequest r;
    EXPECT_FALSE(queue.TakeRequest(r, 1, 0, TRUE, FALSE));
    EXPECT_EQ(queue.GetPendingCount(), 0);
    EXPECT_EQ(queue.GetSpinningCount(), 0);
}

TEST_F(WatchingQueue, OnlyAsManyPostsAreHeldAsWorkersWatch)
{
    auto taker = WatchingTaker(queue);
    ASSERT_TRUE(queue.AddRequest(Work(1), 0, TRUE));
    ASSERT_TRUE(queue.AddRequest(Work(2), 0, TRUE));
    ASSERT_EQ(taker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    void* pFirst = taker.get();
    // The second was counted: a worker that does not watch takes it at once.
    queue.SetSpinTime(std::chrono::microseconds(0));
    CThreadPoolRequest r;
    ASSERT_TRUE(queue.TakeRequest(r, 1, 0, TRUE, FALSE));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(pFirst) + reinterpret_cast<std::intptr_t>(r.m_pData), 3);
    EXPECT_FALSE(queue.TakeRequest(r, 1, 0, TRUE, FALSE));
}

TEST_F(WatchingQueue, AWatchingWorkerStopsWatchingForItsOwnRequest)
{
    queue.SetSpinTime(std::chrono::seconds(30));
    auto taker = std::async(std::launch::async, [&] {
        CThreadPoolRequest r;
        return queue.TakeRequest(r, 3, INFINITE, TRUE, FALSE) && r.m_nType == CThreadPoolRequest::kClose;
    });
    ASSERT_TRUE(WaitForSpinners(queue, 1));
    CThreadPoolRequest close;
    close.m_nType = CThreadPoolRequest::kClose;
    close.m_bDirected = TRUE;
    close.m_nTargetThread = 3;
    ASSERT_TRUE(queue.AddRequest(close, 0, TRUE));
    ASSERT_EQ(taker.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a stop does not wait the spin out";
    EXPECT_TRUE(taker.get());
}
