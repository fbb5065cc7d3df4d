/*
 * Checks that UsableCpuCount follows the calling thread's CPU mask, not just the number of CPUs in
 * the machine.
 */
#include "platform/UsableCpus.h"
#include "platform/process/posix/CpuAffinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

TEST(UsableCpus, ANarrowedMaskIsWhatCounts)
{
    EXPECT_GE(UsableCpuCount(), 1u);
    EXPECT_LE(UsableCpuCount(), std::max(1u, std::thread::hardware_concurrency()));
    unsigned nPinned = 0;
    // Pinned on a short-lived thread, so the test program's main thread keeps its mask.
    std::thread([&nPinned] {
        if (KeepThreadOnItsCpu()) {
            nPinned = UsableCpuCount();
        } else {
            nPinned = 1;  // the system refused: nothing to check
        }
    }).join();
    EXPECT_EQ(nPinned, 1u) << "a thread kept on one CPU has one to use, whatever the machine has";
}
