/*
 * Tests PerThread by counting live objects: constructors and destructors move g_nAlive, which must
 * be back at zero once the threads are joined.
 */
#include "platform/ThreadEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_nAlive{0};

struct CCounted {
    CCounted() { ++g_nAlive; }
    ~CCounted() { --g_nAlive; }
    int nUses = 0;
};

// Each thread has its own object, kept across calls and gone when the thread has ended.
TEST(ThreadEnd, APerThreadObjectIsTheThreadsOwnAndGoesWithIt)
{
    CCounted* pFirst = nullptr;
    CCounted* pSecond = nullptr;
    std::thread worker([&] {
        pFirst = &PerThread<CCounted>();
        pFirst->nUses++;
        pSecond = &PerThread<CCounted>();
        pSecond->nUses++;
        EXPECT_EQ(g_nAlive.load(), 1);
    });
    worker.join();
    // The object is gone by now, so the pointers may be compared but not followed. The join makes
    // the worker's writes to them visible here.
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(g_nAlive.load(), 0) << "deleted when its thread ended";

    std::thread a([] { PerThread<CCounted>().nUses++; });
    std::thread b([] { PerThread<CCounted>().nUses++; });
    a.join();
    b.join();
    EXPECT_EQ(g_nAlive.load(), 0);
}

}  // namespace
