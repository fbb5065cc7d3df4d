/*
 * Checks CWaitableTimer by arming it and waiting on its handle. A wait of 0 ms polls the state,
 * and longer waits are measured with a steady clock. Create must succeed before a timer can be
 * armed.
 */
#include "net/WaitableTimer.h"

#include "tests/net/LoopbackPair.h"

#include <gtest/gtest.h>

TEST(WaitableTimer, BecomesSignalledWhenDueAndStaysSoWithManualReset)
{
    CWaitableTimer timer;
    ASSERT_TRUE(timer.Create(TRUE));
    ASSERT_TRUE(timer.SetOnceOffRelative(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 5000), WAIT_OBJECT_0);
    // The clock is read after arming, so slightly less than 100 ms may be measured.
    EXPECT_GE(MillisecondsSince(start), 95);
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 0), WAIT_OBJECT_0);
}

TEST(WaitableTimer, ArmingAgainRestartsTheTime)
{
    CWaitableTimer timer;
    ASSERT_TRUE(timer.Create(TRUE));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer.SetOnceOffRelative(300));
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 150), WAIT_TIMEOUT);
    ASSERT_TRUE(timer.SetOnceOffRelative(300));  // now due about 450 ms after the start
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 5000), WAIT_OBJECT_0);
    // Re-armed after 150 ms, the timer is due at 150 + 300 = 450. Had the first setting stayed in
    // force, it would have fired at about 300.
    EXPECT_GE(MillisecondsSince(start), 440);
}

TEST(WaitableTimer, ArmingAgainClearsAnExpiredSignal)
{
    CWaitableTimer timer;
    ASSERT_TRUE(timer.Create(TRUE));
    ASSERT_TRUE(timer.SetOnceOffRelative(0));
    ASSERT_EQ(WaitForSingleObject(timer.GetWaitable(), 5000), WAIT_OBJECT_0);
    // Re-arming alone must clear the manual-reset signal; nothing else resets it here.
    ASSERT_TRUE(timer.SetOnceOffRelative(10000));
    EXPECT_EQ(WaitForSingleObject(timer.GetWaitable(), 0), WAIT_TIMEOUT);
}

TEST(WaitableTimer, WithoutATimerSettingFailsWithNotImplemented)
{
    CWaitableTimer timer;
    EXPECT_FALSE(timer.IsValid());
    EXPECT_FALSE(timer.SetOnceOffRelative(10));
    EXPECT_EQ(timer.GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_FALSE(timer.Create(TRUE, "Named"));
    EXPECT_EQ(timer.GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_TRUE(timer.Create(TRUE));
    timer.Close();
    EXPECT_FALSE(timer.IsValid());
}
