#include "platform/Waitable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct OrderCase {
    std::string name;
    bool bOwnSignalled;
    bool bSharedSignalled;
    bool bTimerDue;
    DWORD dwExpected;
};

class WaitSetOrder : public ::testing::TestWithParam<OrderCase> { };

}  // namespace

// The first ready object in list order wins, whatever kind it is, as with WaitForMultipleObjects.
TEST_P(WaitSetOrder, FirstReadyObjectInListOrderWins)
{
    const OrderCase& c = GetParam();
    CSemaphore own(c.bOwnSignalled ? 1 : 0, 4);
    CSemaphore shared(c.bSharedSignalled ? 1 : 0, 4);
    CTimerObject timer(true);
    if (c.bTimerDue) {
        ASSERT_TRUE(timer.SetRelative(0));
        ASSERT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);  // due now: wait until it is
    }
    CWaitSet set({&own, &shared, &timer}, {false, true, false});
    ASSERT_TRUE(set.IsValid());
    EXPECT_EQ(set.WaitAny(0), c.dwExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitSetOrder,
                         ::testing::Values(OrderCase{"Nothing", false, false, false, WAIT_TIMEOUT},
                                           OrderCase{"OwnBeforeShared", true, true, false, WAIT_OBJECT_0},
                                           OrderCase{"SharedAlone", false, true, false, WAIT_OBJECT_0 + 1},
                                           OrderCase{"SharedBeforeTimer", false, true, true, WAIT_OBJECT_0 + 1},
                                           OrderCase{"TimerAlone", false, false, true, WAIT_OBJECT_0 + 2}),
                         [](const auto& info) { return info.param.name; });

TEST(WaitSet, TakesSemaphoreSignalsOneAtATimeAndTimesOut)
{
    CSemaphore own(1, 4), shared(2, 4);
    CWaitSet set({&own, &shared}, {false, true});
    ASSERT_TRUE(set.IsValid());
    EXPECT_EQ(set.WaitAny(0), WAIT_OBJECT_0);
    EXPECT_EQ(set.WaitAny(0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(set.WaitAny(0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(shared.GetCount(), 0);
    EXPECT_EQ(set.WaitAny(20), WAIT_TIMEOUT);
}

TEST(WaitSet, AnObjectThatCannotBeWaitedForMakesTheSetInvalid)
{
    CSemaphore bad(5, 1);  // initial count above the maximum: no descriptor
    CSemaphore good(0, 1);
    CWaitSet set({&good, &bad}, {false, true});
    EXPECT_FALSE(set.IsValid());
    EXPECT_EQ(set.WaitAny(0), WAIT_FAILED);
}

// Workers wait for their own semaphore and a shared one, take one signal per round and then wait
// for the next round. In each round some get their own signal and the rest must get a shared one.
// A worker that the shared semaphore woke alone but that takes its own signal (list order) has to
// hand the wake on; if it did not, a shared signal would stay untaken while the others sleep and
// the bounded wait for the round would fail.
TEST(WaitSet, EverySharedSignalIsTakenWhenWorkersPreferTheirOwn)
{
    constexpr int kWorkers = 6;
    constexpr int kRounds = 200;
    CEvent stop(true, false);
    CSemaphore shared(0, kWorkers);
    CSemaphore took(0, kWorkers);
    std::vector<std::unique_ptr<CSemaphore>> own;
    std::vector<std::unique_ptr<CEvent>> next;
    for (int i = 0; i < kWorkers; ++i) {
        own.push_back(std::make_unique<CSemaphore>(0, 1));
        next.push_back(std::make_unique<CEvent>(false, false));
    }
    std::atomic<int> takenShared{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i]() {
            CWaitSet set({&stop, own[static_cast<std::size_t>(i)].get(), &shared}, {false, false, true});
            for (;;) {
                const DWORD dw = set.WaitAny(10000);
                if (dw != WAIT_OBJECT_0 + 1 && dw != WAIT_OBJECT_0 + 2) {
                    return;
                }
                if (dw == WAIT_OBJECT_0 + 2) {
                    ++takenShared;
                }
                took.Release(1);
                if (WaitForMultipleObjects({&stop, next[static_cast<std::size_t>(i)].get()}, false, 10000) !=
                    WAIT_OBJECT_0 + 1) {
                    return;
                }
            }
        });
    }
    int nSharedReleased = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Own signals first: a worker that has one never needs a shared one.
        for (int i = 0; i < kWorkers; ++i) {
            if ((i + r) % 3 == 0) {
                ASSERT_TRUE(own[static_cast<std::size_t>(i)]->Release(1));
            }
        }
        for (int i = 0; i < kWorkers; ++i) {
            if ((i + r) % 3 != 0) {
                ASSERT_TRUE(shared.Release(1));
                ++nSharedReleased;
            }
        }
        for (int i = 0; i < kWorkers; ++i) {
            ASSERT_EQ(WaitForSingleObject(took, 10000), WAIT_OBJECT_0)
                << "round " << r << ", shared signals left " << shared.GetCount();
        }
        for (auto& evt : next) {
            evt->SetEvent();
        }
    }
    stop.SetEvent();
    for (auto& t : workers) t.join();
    EXPECT_EQ(takenShared.load(), nSharedReleased);
    EXPECT_EQ(shared.GetCount(), 0);
}

// One release of several signals wakes as many waiters, though each takes one and then stays busy.
TEST(WaitSet, OneReleaseOfSeveralWakesAsManyWaiters)
{
    constexpr int kWaiters = 5;
    CEvent stop(true, false);
    CSemaphore shared(0, kWaiters);
    CSemaphore took(0, kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&]() {
            CWaitSet set({&stop, &shared}, {false, true});
            if (set.WaitAny(10000) == WAIT_OBJECT_0 + 1) {
                took.Release(1);
                WaitForSingleObject(stop, 10000);  // busy until the end
            }
        });
    }
    ASSERT_TRUE(shared.Release(kWaiters));
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_EQ(WaitForSingleObject(took, 10000), WAIT_OBJECT_0);
    }
    stop.SetEvent();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(shared.GetCount(), 0);
}

// An auto-reset event shared by several sets is taken by exactly one of them per signal.
TEST(WaitSet, SharedAutoResetEventIsTakenOncePerSignal)
{
    constexpr int kWaiters = 4;
    constexpr int kSignals = 200;
    CEvent stop(true, false);
    CEvent evt(false, false);
    CSemaphore takenSignal(0, kSignals);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&]() {
            CWaitSet set({&stop, &evt}, {false, true});
            while (set.WaitAny(10000) == WAIT_OBJECT_0 + 1) {
                takenSignal.Release(1);
            }
        });
    }
    for (int s = 0; s < kSignals; ++s) {
        evt.SetEvent();
        // One waiter takes it before the next signal, so no two signals merge into one.
        ASSERT_EQ(WaitForSingleObject(takenSignal, 10000), WAIT_OBJECT_0);
    }
    stop.SetEvent();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(takenSignal, 0), WAIT_TIMEOUT);
}
