/*
 * Checks the reuse of large page buffers: a released one stays mapped for a while, so the next
 * buffer of about its size can take it over. WarmMappingBytes shows whether something is kept, and
 * pointer comparison shows whether it was reused. One mapping at most is kept, for the whole
 * process, so each test starts and ends by dropping it.
 */
#include "platform/PageMemory.h"
#include "platform/posix/WarmMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// A scanned A4 page in colour at 300 dpi, as the manager's block holds it.
constexpr std::size_t kPageBytes = std::size_t{2480} * 3507 * 3 + 54;

bool AllZero(const unsigned char* p, std::size_t n)
{
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

// Unmaps what is kept now, waiting for it (bounded).
void DropKept()
{
    // With no idle time, whatever is kept is due at once. The unmapping does not happen in this
    // call, hence the loop below and its deadline, which stops a failure from hanging the run.
    SetWarmMappingIdleTime(std::chrono::milliseconds(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (WarmMappingBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Put back, or the next test's buffer would be unmapped before it could be reused.
    SetWarmMappingIdleTime(kWarmIdleTime);
}

class WarmMapping : public ::testing::Test {
protected:
    void SetUp() override { DropKept(); }
    void TearDown() override { DropKept(); }
};

TEST_F(WarmMapping, TheNextPageTakesTheLastPagesPagesClearedHeadroomAndAll)
{
    PageBuffer first = AllocatePages(kPageBytes);
    ASSERT_TRUE(first);
    unsigned char* const pFirst = first.get();
    // The headroom lies in front of the pointer and belongs to the buffer, so it is dirtied as
    // well; leftovers there would be as wrong as in the page.
    std::memset(pFirst - kPageHeadroom, 0xAB, kPageBytes + kPageHeadroom);
    first.reset();
    EXPECT_GE(WarmMappingBytes(), kPageBytes);

    PageBuffer second = AllocatePages(kPageBytes);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.get(), pFirst) << "the same pages";
    EXPECT_EQ(WarmMappingBytes(), 0u) << "taken, not shared";
    EXPECT_TRUE(AllZero(second.get() - kPageHeadroom, kPageBytes + kPageHeadroom))
        << "no byte of the last page is left";

    // The second buffer is still held, so nothing is kept and this one needs a mapping of its own.
    PageBuffer third = AllocatePages(kPageBytes);
    ASSERT_TRUE(third);
    EXPECT_NE(third.get(), second.get()) << "a buffer in use is never handed out again";
}

TEST_F(WarmMapping, OnlyPageSizedBuffersAreKeptAndOnlyForBuffersOfAboutTheirSize)
{
    struct Case {
        const char* name;
        std::size_t nBytes;
        bool bKept;
    };
    // One size below the range, one inside it, and one a single byte above the upper limit.
    const Case cases[] = {
        {"small: costs little to fault in", std::size_t{1} << 20, false},
        {"a scanned page", kPageBytes, true},
        {"a 600 dpi page is not held idle", kWarmMaxBytes + 1, false},
    };
    for (const Case& c : cases) {
        DropKept();
        PageBuffer pages = AllocatePages(c.nBytes);
        ASSERT_TRUE(pages) << c.name;
        // Releasing is the moment at which the mapping is either kept or given back.
        pages.reset();
        EXPECT_EQ(WarmMappingBytes() != 0, c.bKept) << c.name;
    }

    // A page's mapping kept, a buffer a third of its size maps its own.
    AllocatePages(kPageBytes).reset();
    // About 8.7 MB against the 26 MB kept. The count staying up shows that the kept mapping was
    // not used.
    PageBuffer small = AllocatePages(kPageBytes / 3);
    ASSERT_TRUE(small);
    EXPECT_GE(WarmMappingBytes(), kPageBytes) << "too much of it would lie unused";
}

TEST_F(WarmMapping, ANewerBufferReplacesTheKeptOne)
{
    PageBuffer older = AllocatePages(kPageBytes);
    PageBuffer newer = AllocatePages(kPageBytes + (std::size_t{4} << 20));
    ASSERT_TRUE(older && newer);
    unsigned char* const pNewer = newer.get();
    // The order matters: the older goes first and is kept, then the newer pushes it out.
    older.reset();
    newer.reset();
    EXPECT_GE(WarmMappingBytes(), kPageBytes + (std::size_t{4} << 20)) << "one mapping at a time: the last";
    PageBuffer next = AllocatePages(kPageBytes);
    // About 30 MB serve a request for 26 MB, so a close fit is enough.
    EXPECT_EQ(next.get(), pNewer) << "a few MB larger still serves a page";
}

TEST_F(WarmMapping, AnUnusedMappingIsUnmappedAfterTheIdleTime)
{
    SetWarmMappingIdleTime(std::chrono::milliseconds(20));
    AllocatePages(kPageBytes).reset();
    EXPECT_NE(WarmMappingBytes(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No allocation or release happens in this loop, so the mapping must go without any further
    // call to prompt it.
    while (WarmMappingBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(WarmMappingBytes(), 0u) << "unmapped by itself";
    PageBuffer next = AllocatePages(kPageBytes);
    ASSERT_TRUE(next);
    // Wherever the memory now comes from, the caller must find it zeroed.
    EXPECT_TRUE(AllZero(next.get(), kPageBytes));
}

}  // namespace
