/*
 * Takes one global memory block through allocation, nested locks, unlocks and release, then makes
 * the same calls on a null handle and an empty block.
 */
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
    // Two locks are held, so the first unlock returns true with one left; the second reaches zero
    // and returns false, which here means unlocked.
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

}  // namespace
