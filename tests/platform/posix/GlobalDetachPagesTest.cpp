#include "platform/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
