/*
 * Tests zeroed page buffers that can grow towards the front: ExtendIntoHeadroom takes over a
 * buffer and returns one that starts lower in the same memory, or an empty one when the headroom
 * left is too small.
 */
#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PageMemory, BuffersAreZeroedAndHaveWritableHeadroom)
{
    // Below and above the size that asks for huge pages.
    for (std::size_t nBytes : {std::size_t{1}, std::size_t{5000}, std::size_t{5} << 20}) {
        PageBuffer pages = AllocatePages(nBytes);
        ASSERT_TRUE(pages) << nBytes;
        // The OR is zero only when both the first and the last byte are.
        EXPECT_EQ(pages[0] | pages[nBytes - 1], 0) << nBytes;
        std::memset(pages.get(), 1, nBytes);
        PageBuffer front = ExtendIntoHeadroom(std::move(pages), kPageHeadroom);
        ASSERT_TRUE(front) << nBytes;
        EXPECT_FALSE(pages);
        std::memset(front.get(), 2, kPageHeadroom);
        EXPECT_EQ(front[kPageHeadroom], 1) << "the same bytes, now behind the headroom";
    }
}

TEST(PageMemory, NoMoreThanTheHeadroom)
{
    PageBuffer pages = ExtendIntoHeadroom(AllocatePages(100), kPageHeadroom / 2);
    ASSERT_TRUE(pages);
    EXPECT_FALSE(ExtendIntoHeadroom(std::move(pages), kPageHeadroom)) << "half of it is used already";
    // A fresh buffer still has its whole headroom, and one byte more is refused.
    EXPECT_FALSE(ExtendIntoHeadroom(AllocatePages(100), kPageHeadroom + 1));
}

}  // namespace
