#include "http/LogRateLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(LogRateLimiter, LetsTheWindowsEntriesThroughAcrossThreadsAndRefusesTheRest)
{
    CLogRateLimiter limiter(5, std::chrono::hours(1));
    std::atomic<int> nAllowed{0};
    std::atomic<unsigned long> nCountedBack{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                unsigned long nLeftOut = 0;
                if (limiter.Allow(nLeftOut)) {
                    ++nAllowed;
                    nCountedBack += nLeftOut;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(nAllowed, 5);
    EXPECT_EQ(nCountedBack, 0u);  // nothing was refused before the five
}

TEST(LogRateLimiter, TheFirstEntryOfTheNextWindowSaysHowManyWereHeldBack)
{
    CLogRateLimiter limiter(1, std::chrono::milliseconds(20));
    unsigned long nLeftOut = 99;
    ASSERT_TRUE(limiter.Allow(nLeftOut));
    EXPECT_EQ(nLeftOut, 0u);
    unsigned long nRefused = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!limiter.Allow(nLeftOut) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        ++nRefused;
    }
    EXPECT_GT(nRefused, 0u);
    EXPECT_EQ(nLeftOut, nRefused);
}
