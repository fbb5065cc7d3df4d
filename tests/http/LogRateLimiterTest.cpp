/*
 * Drives CLogRateLimiter through its two calls: Allow, which lets a set number of entries through
 * per window and counts those it refuses, and TakeHeldBack, which asks for that count without
 * adding an entry. The count is handed out once, and DescribeHeldBack turns it into the text of a
 * log line. Tests that must stay inside one window make it an hour long; those that must see it
 * end use 20 or 50 milliseconds and poll.
 */
#include "http/LogRateLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(LogRateLimiter, LetsTheWindowsEntriesThroughAcrossThreadsAndRefusesTheRest)
{
    // Eight threads make 8000 calls inside one window, so exactly 5 may pass whatever order the
    // threads run in.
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
    // Starts at 99 so that the check for 0 holds only if Allow writes the count itself.
    unsigned long nLeftOut = 99;
    ASSERT_TRUE(limiter.Allow(nLeftOut));
    EXPECT_EQ(nLeftOut, 0u);
    unsigned long nRefused = 0;
    const auto start = std::chrono::steady_clock::now();
    // Allow runs first in the condition, so a refused try adds one to nRefused and the try that
    // passes ends the loop uncounted. The five seconds bound a run in which no window ever ends.
    while (!limiter.Allow(nLeftOut) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        ++nRefused;
    }
    EXPECT_GT(nRefused, 0u);
    EXPECT_EQ(nLeftOut, nRefused);
}

namespace {

// Entries of one window, then the count a later entry hands out and the text that says it.
struct HeldBackCase {
    const char* name;
    unsigned nPerWindow;
    std::vector<std::string> kinds;  // in the order they come
    unsigned long nTotal;
    std::vector<std::pair<std::string, unsigned long>> counted;
    std::string text;
};

std::vector<HeldBackCase> HeldBackCases()
{
    // Eleven entries: a to j, then b again. With one let through, a is not counted and ten are
    // held back: b twice, c to h once each, and i and j, which come after the seven kinds listed
    // by name, as "other: 2".
    std::vector<std::string> many;
    for (char c = 'a'; c <= 'j'; ++c) {
        many.emplace_back(1, c);
    }
    many.emplace_back("b");
    return {
        {"kinds in the order first seen",
         2,
         {"Referer", "Referer", "Referer", "token", "400", "token"},
         4,
         {{"Referer", 1}, {"token", 2}, {"400", 1}},
         "4 further refused requests were not logged (Referer: 1, token: 2, 400: 1)"},
        {"nothing beyond the window's entries", 3, {"Host", "token", "Host"}, 0, {}, ""},
        {"kinds beyond the list's length are counted together",
         1,
         many,
         10,
         {{"b", 2}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}, {"other", 2}},
         "10 further refused requests were not logged (b: 2, c: 1, d: 1, e: 1, f: 1, g: 1, h: 1, other: 2)"},
        {"an unnamed kind gets no list", 1, {"", "", ""}, 2, {{"", 2}}, "2 further refused requests were not logged"},
    };
}

}  // namespace

TEST(LogRateLimiter, CountsWhatItHoldsBackByKindAndTheCountingEntrySaysSo)
{
    for (const HeldBackCase& c : HeldBackCases()) {
        CLogRateLimiter limiter(c.nPerWindow, std::chrono::hours(1));
        unsigned nAllowed = 0;
        for (const std::string& kind : c.kinds) {
            CHeldBackEntries none;
            if (limiter.Allow(kind, none)) {
                ++nAllowed;
                // Within a single window the entries let through come before the first refusal, so
                // they have no count to hand out.
                EXPECT_EQ(none.nTotal, 0u) << c.name;
            }
        }
        EXPECT_EQ(nAllowed, std::min<std::size_t>(c.nPerWindow, c.kinds.size())) << c.name;
        CHeldBackEntries held;
        EXPECT_FALSE(limiter.TakeHeldBack(held)) << c.name << ": the window has not ended";
        // The second argument asks for the count before the window has ended. The answer is still
        // false when nothing was held back, as with three entries and room for three.
        EXPECT_EQ(limiter.TakeHeldBack(held, true), c.nTotal > 0) << c.name;
        EXPECT_EQ(held.nTotal, c.nTotal) << c.name;
        EXPECT_EQ(held.kinds, c.counted) << c.name;
        if (c.nTotal > 0) {
            EXPECT_EQ(DescribeHeldBack(held, "refused requests"), c.text) << c.name;
        }
        EXPECT_FALSE(limiter.TakeHeldBack(held, true)) << c.name << ": the count is handed out once";
    }
}

// An entry that is never held back (an accepted request) hands the count out once the window in
// which the rest were held has ended, and not before: at most one counting entry a window.
TEST(LogRateLimiter, AnEntryNeverHeldBackHandsTheCountOutOnceTheWindowHasEnded)
{
    CLogRateLimiter limiter(1, std::chrono::milliseconds(50));
    CHeldBackEntries held;
    ASSERT_TRUE(limiter.Allow("Referer", held));
    ASSERT_FALSE(limiter.Allow("Referer", held));
    ASSERT_FALSE(limiter.Allow("token", held));
    const auto start = std::chrono::steady_clock::now();
    bool bHanded = false;
    // The assignment keeps the last answer, so after the loop bHanded tells a count handed out
    // from a timeout.
    while (!(bHanded = limiter.TakeHeldBack(held)) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        EXPECT_EQ(held.nTotal, 0u);
    }
    ASSERT_TRUE(bHanded);
    EXPECT_EQ(DescribeHeldBack(held, "refused requests"),
              "2 further refused requests were not logged (Referer: 1, token: 1)");
    // The next window starts with a count of nothing, and its own entry is let through.
    EXPECT_TRUE(limiter.Allow("Referer", held));
    EXPECT_EQ(held.nTotal, 0u);
}
