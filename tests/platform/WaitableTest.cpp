/*
 * Exercises events, a semaphore, a timer, a thread's end event and a socket's readiness through
 * the single and the multiple wait. A wait with limit 0 serves as a probe of an object's state; on
 * an auto-reset event or a semaphore the probe also takes the signal it finds. In a wait for any,
 * the result is WAIT_OBJECT_0 plus the list index of the object that ended it. Where threads take
 * part, limits of seconds turn a lost signal into a failed check instead of a hang.
 */
#include "platform/Waitable.h"

#include "platform/Socket.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(Waitable, AutoResetEventReleasesExactlyOneOfSeveralWaiters)
{
    // The first argument selects manual reset, the second the initial state. evt is auto-reset, so
    // one wait uses up its signal; stop is manual-reset, so a single SetEvent lets all remaining
    // waiters go.
    CEvent evt(false, false);
    CEvent stop(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&]() {
            // Only a wait ended by evt counts: stop would give WAIT_OBJECT_0 + 1, and a timeout is
            // neither.
            if (WaitForMultipleObjects({&evt, &stop}, false, 5000) == WAIT_OBJECT_0) {
                ++woken;
            }
        });
    }
    // The signal may come before any thread has begun to wait; the event holds it until the first
    // wait takes it.
    evt.SetEvent();
    // The one signal is consumed by one waiter; the others still wait, so the event is empty now.
    for (int i = 0; i < 200 && woken.load() == 0; ++i) {
        // stop is not set yet, so this is a 5 ms pause, and 200 rounds limit the loop to about a
        // second.
        WaitForSingleObject(stop, 5);
    }
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_TIMEOUT);
    // Has to come before the joins, or the three waiters left would sit out their 5 seconds.
    stop.SetEvent();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Waitable, ManualResetEventStaysSignalledUntilReset)
{
    CEvent evt(true, false);
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_TIMEOUT);
    evt.SetEvent();
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_OBJECT_0);
    // The second success shows that the wait before it did not use up the signal.
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_OBJECT_0);
    evt.ResetEvent();
    EXPECT_EQ(WaitForSingleObject(evt, 0), WAIT_TIMEOUT);
}

TEST(Waitable, WaitForAllReturnsOnlyWhenEveryObjectIsSignalled)
{
    CEvent a(false, false), b(false, false);
    CSemaphore s(0, 2);
    // WAIT_FAILED stands for "no result yet": the thread overwrites it only once its wait has
    // returned.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&]() { result = WaitForMultipleObjects({&a, &b, &s}, true, 5000); });
    a.SetEvent();
    b.SetEvent();
    EXPECT_EQ(result.load(), WAIT_FAILED);  // still waiting for the semaphore
    s.Release();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // All three were consumed together.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    // The release raised the count from 0 to 1 and the wait for all took that one.
    EXPECT_EQ(s.GetCount(), 0);
}

TEST(Waitable, WaitForAnyReportsTheFirstReadyObjectInListOrder)
{
    CEvent a(true, false), b(true, true), c(true, true);
    // a is not set while b and c both are, so the lower index, 1, is reported and not 2.
    EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 1);
}

TEST(Waitable, SemaphoreReleasePastItsMaximumFailsAndChangesNothing)
{
    CSemaphore s(1, 2);
    // -1 can't be a count, so the check for 1 also shows that Release wrote the previous count.
    LONG prev = -1;
    EXPECT_TRUE(s.Release(1, &prev));
    EXPECT_EQ(prev, 1);
    // The count is 2 of 2 here; one more would make 3, so the release is refused and exactly two
    // waits succeed below.
    EXPECT_FALSE(s.Release(1));
    EXPECT_EQ(s.GetCount(), 2);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

// Releases and takes from several threads at once, with the count at its maximum now and then:
// every release is taken exactly once and no release passes the maximum.
TEST(Waitable, SemaphoreSharedByManyThreadsHandsOutEachReleaseOnceWithinItsMaximum)
{
    constexpr LONG kMaximum = 3;
    constexpr int kReleasers = 2, kTakers = 4, kReleasesEach = 2000;
    constexpr int kTotal = kReleasers * kReleasesEach;
    CSemaphore s(0, kMaximum);
    // One deadline bounds both kinds of loop: if a unit got lost, the takers would give up after
    // 20 seconds and the total of 4000 would not be reached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
    std::atomic<int> taken{0};
    std::atomic<bool> passedMaximum{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kReleasers; ++i) {
        threads.emplace_back([&] {
            // n advances only on a successful release, so a refused one is tried again and each
            // releaser contributes 2000 unless time runs out.
            for (int n = 0; n < kReleasesEach && inTime();) {
                LONG prev = -1;
                if (s.Release(1, &prev)) {
                    // prev is the count before the release, so a success must have seen 0, 1 or 2;
                    // seeing 3 would mean a fourth unit.
                    passedMaximum = passedMaximum || prev < 0 || prev >= kMaximum;
                    ++n;
                } else {
                    std::this_thread::yield();  // full: a taker makes room
                }
            }
        });
    }
    for (int i = 0; i < kTakers; ++i) {
        threads.emplace_back([&] {
            while (taken.load() < kTotal && inTime()) {
                // The short limit brings a taker back to the loop condition. Once the last unit is
                // gone nothing signals the semaphore again, and a wait without a limit would never
                // end.
                if (WaitForSingleObject(s, 20) == WAIT_OBJECT_0) {
                    ++taken;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(taken.load(), kTotal);
    EXPECT_FALSE(passedMaximum.load());
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(Waitable, WaitTimesOutAfterItsLimit)
{
    CEvent evt(false, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(evt, 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Waitable, ManualResetTimerStaysSignalledAndRearmingRestartsIt)
{
    CTimerObject timer(true);
    ASSERT_TRUE(timer.SetRelative(20));
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(timer, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
    // Arming again must clear the signal of the first run; 10 seconds is long enough that the
    // probe can't meet the second expiry.
    ASSERT_TRUE(timer.SetRelative(10000));
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResumeAndSignalsItsEnd)
{
    std::atomic<bool> ran{false};
    CThread t;
    // The final argument creates the thread suspended, and the 7 returned by the function is the
    // exit code read after the join.
    ASSERT_TRUE(t.Create(
        [&]() {
            ran = true;
            return 7u;
        },
        true));
    EXPECT_EQ(WaitForSingleObject(t.GetEndEvent(), 30), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
    ASSERT_TRUE(t.ResumeThread());
    EXPECT_TRUE(t.Join(5000));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(t.GetExitCode(), 7u);
}

// A socket's readiness is a state, as poll() reports it: it holds until the data is read, a wait
// for a list takes the first ready object, and a peer's close makes the socket readable.
TEST(Waitable, SocketReadinessHoldsUntilReadAndKeepsListOrder)
{
    int nError = 0;
    // Port 0 lets the system pick a free port, which LocalPort reads back for the client.
    const SOCKET listener = sys::CreateBoundByName("127.0.0.1", 0, kSocketStream, &nError);
    ASSERT_NE(listener, INVALID_SOCKET) << nError;
    ASSERT_EQ(sys::Listen(listener, 1), 0);
    const SOCKET client = sys::ConnectTo("127.0.0.1", sys::LocalPort(listener), &nError);
    ASSERT_NE(client, INVALID_SOCKET) << nError;
    const SOCKET server = sys::AcceptNonBlocking(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);

    CEvent stop(true, false);
    CFdWaitable readable(server, CWaitable::kReadable);
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 20), WAIT_TIMEOUT);
    ASSERT_EQ(sys::Send(client, "ab", 2, 0), 2);
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 5000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 5000), WAIT_OBJECT_0 + 1);  // nothing read yet
    stop.SetEvent();
    // Both objects are ready now, as the two bytes are still unread; stop wins because it stands
    // first.
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 5000), WAIT_OBJECT_0);
    stop.ResetEvent();
    char buffer[8];
    EXPECT_EQ(sys::Receive(server, buffer, sizeof buffer, kMsgDontWait), 2);
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 20), WAIT_TIMEOUT);
    sys::CloseSocket(client);
    EXPECT_EQ(WaitForMultipleObjects({&stop, &readable}, false, 5000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(sys::Receive(server, buffer, sizeof buffer, kMsgDontWait), 0);
    sys::CloseSocket(server);
    sys::CloseSocket(listener);
}
