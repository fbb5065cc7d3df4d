#include "platform/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GlobalMemory, BlockKnowsItsSizeAndCountsLocks)
{
    HGLOBAL h = GlobalAlloc(GHND, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[99], 0);
    std::memset(p, 7, 100);
    EXPECT_EQ(GlobalLock(h), p);  // the block never moves
    EXPECT_EQ(GlobalLockCount(h), 2);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));  // unbalanced: stays at zero
    EXPECT_EQ(GlobalLockCount(h), 0);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, NullAndEmptyHandles)
{
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_FALSE(GlobalUnlock(nullptr));
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);
    GlobalFree(h);
}

// A scanned page's block: its pages can be taken by whoever receives it, but only while nobody
// holds it locked, and never a small block's heap memory.
TEST(GlobalMemory, LargeUnlockedBlocksGiveTheirPagesAway)
{
    constexpr std::size_t kPage = 3 << 20;
    HGLOBAL hLarge = GlobalAlloc(GHND, kPage);
    ASSERT_NE(hLarge, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(hLarge));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] | p[kPage / 2] | p[kPage - 1], 0) << "zeroed";
    p[kPage - 1] = 9;
    EXPECT_FALSE(GlobalDetachPages(hLarge)) << "locked";
    GlobalUnlock(hLarge);
    PageBuffer pages = GlobalDetachPages(hLarge);
    ASSERT_EQ(pages.get(), p);
    EXPECT_EQ(pages[kPage - 1], 9);
    EXPECT_EQ(GlobalSize(hLarge), 0u);
    EXPECT_EQ(GlobalLock(hLarge), nullptr);
    GlobalUnlock(hLarge);
    EXPECT_FALSE(GlobalDetachPages(hLarge)) << "taken already";
    GlobalFree(hLarge);
    EXPECT_EQ(pages[kPage - 1], 9) << "the pages outlive the handle";

    HGLOBAL hSmall = GlobalAlloc(GHND, 100);
    EXPECT_FALSE(GlobalDetachPages(hSmall));
    EXPECT_EQ(GlobalSize(hSmall), 100u);
    GlobalFree(hSmall);
}

}  // namespace
