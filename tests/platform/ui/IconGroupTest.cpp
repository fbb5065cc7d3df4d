/*
 * Loads the application's icon group, checks its sizes and alpha channel and how a size is picked,
 * then feeds the parser data it must refuse.
 */
#include "platform/ui/IconGroup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IconGroup, TheApplicationIconHasFourSizesWithAlpha)
{
    std::vector<IconImage> images;
    ASSERT_TRUE(LoadIconGroup(125, images));
    ASSERT_EQ(images.size(), 4u);
    const int sizes[] = {16, 32, 48, 128};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].nWidth, sizes[i]);
        EXPECT_EQ(images[i].nHeight, sizes[i]);
        ASSERT_EQ(images[i].rgba.size(), static_cast<size_t>(sizes[i] * sizes[i] * 4));
        EXPECT_EQ(images[i].rgba[3], 0) << "the rounded corner is transparent";
        // Four bytes a pixel, row by row: for size 16 that is (8 * 16 + 8) * 4 = 544, with alpha
        // at 547.
        const size_t centre = (static_cast<size_t>(sizes[i] / 2) * sizes[i] + sizes[i] / 2) * 4;
        EXPECT_EQ(images[i].rgba[centre + 3], 255) << "the middle is opaque";
    }
    EXPECT_EQ(PickIconImage(images, 16)->nWidth, 16);
    // No exact match: the next larger image is taken, and beyond 128 the largest.
    EXPECT_EQ(PickIconImage(images, 22)->nWidth, 32);
    EXPECT_EQ(PickIconImage(images, 200)->nWidth, 128);
    EXPECT_EQ(PickIconImage({}, 16), nullptr);
}

TEST(IconGroup, TruncatedOrForeignDataIsRefused)
{
    std::vector<IconImage> images;
    EXPECT_FALSE(LoadIconGroup(4242, images));
    EXPECT_FALSE(ParseIconFile("", images));
    EXPECT_FALSE(ParseIconFile(std::string("\0\0\2\0\1\0", 6), images));  // a cursor file
    // One entry that points past the end of the data.
    std::string bad("\0\0\1\0\1\0", 6);
    // The entry claims 65535 bytes from offset 22, which is exactly where this data ends (6 + 16).
    bad += std::string("\x10\x10\0\0\1\0\x20\0\xff\xff\0\0\x16\0\0\0", 16);
    EXPECT_FALSE(ParseIconFile(bad, images));
    EXPECT_TRUE(images.empty());
}

}  // namespace
