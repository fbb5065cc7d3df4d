/*
 * Checks the DIB that DrawTestPicture returns, from its header down to its pixels. The layout
 * cases cover size and header fields at four depths, and further tests look at known spots of a
 * 200 x 100 picture. Another compares each pixel with TestPictureColourAt over odd sizes and
 * several pages, and the last reads palette indices and single bits straight from the bytes.
 */
#include "twain/TestPicture.h"

#include "tests/twain/TwainTestHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes the host to be little-endian like the DIB's fields; memcpy avoids an unaligned read.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

struct LayoutCase {
    int bits;
    int width;
    int rowBytes;
    int colours;
};

class TestPictureLayoutTest : public ::testing::TestWithParam<LayoutCase> { };

TEST_P(TestPictureLayoutTest, IsAPackedBottomUpDib)
{
    const LayoutCase& c = GetParam();
    std::vector<std::uint8_t> dib = DrawTestPicture(c.width, 7, c.bits, 0, 300);
    // Header, palette and rows with nothing else: the 1-bit case must be 40 + 8 + 7 * 8 = 104
    // bytes.
    ASSERT_EQ(dib.size(), 40u + 4 * c.colours + static_cast<std::size_t>(c.rowBytes) * 7);
    EXPECT_EQ(DibRowBytes(c.width, c.bits), c.rowBytes);
    EXPECT_EQ(Le32(dib, 0), 40u);
    EXPECT_EQ(Le32(dib, 4), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(Le32(dib, 8), 7u) << "positive height: rows bottom-up";
    EXPECT_EQ(dib[14], c.bits);
    EXPECT_EQ(Le32(dib, 16), 0u) << "uncompressed";
    EXPECT_EQ(Le32(dib, 32), static_cast<std::uint32_t>(c.colours));
    EXPECT_EQ(Le32(dib, 24), 11811u) << "300 dots per inch";
}

// Each width leaves a row that needs padding: 33 bits and 36 bits both grow to 8 bytes, 5 bytes
// grow to 8, and 3 bytes grow to 4.
INSTANTIATE_TEST_SUITE_P(Depths, TestPictureLayoutTest,
                         ::testing::Values(LayoutCase{1, 33, 8, 2}, LayoutCase{4, 9, 8, 16}, LayoutCase{8, 5, 8, 256},
                                           LayoutCase{24, 1, 4, 0}));

TEST(TestPictureTest, RefusesWhatItCannotDraw)
{
    // An empty vector is the refusal: here for an unsupported depth, then for a zero width and a
    // negative height.
    EXPECT_TRUE(DrawTestPicture(10, 10, 16, 0, 300).empty());
    EXPECT_TRUE(DrawTestPicture(0, 10, 24, 0, 300).empty());
    EXPECT_TRUE(DrawTestPicture(10, -1, 24, 0, 300).empty());
}

// 200 x 100: the letter F's stem sits at x 4..8, y 4..29; the bars fill y 35..59; the ramp y 65..79.
TEST(TestPictureTest, ShowsOrientationAndColour)
{
    std::vector<std::uint8_t> dib = DrawTestPicture(200, 100, 24, 0, 300);
    std::uint8_t bgr[3];
    twaintest::PixelBgr(dib, 6, 16, bgr);
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 0) << "the F's stem, top left";
    // The same distance from the bottom edge as the stem pixel has from the top; white here shows
    // that the rows are not flipped.
    twaintest::PixelBgr(dib, 6, 100 - 1 - 16, bgr);
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 3 * 255) << "upside down would put the stem here";
    twaintest::PixelBgr(dib, 200 - 1 - 6, 16, bgr);
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 3 * 255) << "mirrored would put the stem here";

    const TestPictureColour bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        // Eight bars over 200 pixels are 25 wide, so an offset of 12 hits the middle of each bar,
        // and y 45 lies inside all of them.
        twaintest::PixelBgr(dib, 25 * i + 12, 45, bgr);
        EXPECT_EQ(bgr[2], bars[i].r) << "bar " << i;
        EXPECT_EQ(bgr[1], bars[i].g) << "bar " << i;
        EXPECT_EQ(bgr[0], bars[i].b) << "bar " << i;
    }
    std::uint8_t left[3], right[3];
    twaintest::PixelBgr(dib, 10, 72, left);
    twaintest::PixelBgr(dib, 190, 72, right);
    // The ramp is dark at the left and bright at the right. Bounds are used in place of exact
    // values, so only its direction and reach are fixed.
    EXPECT_LT(left[1], 20);
    EXPECT_GT(right[1], 235);
}

// Rows are drawn once per kind and copied: every pixel must still be the layout's, at any size
// (the thin ones make the parts overlap or vanish) and on any page.
TEST(TestPictureTest, EveryPixelIsTheLayoutsColour)
{
    const int sizes[][2] = {{1, 1}, {3, 2}, {7, 300}, {300, 7}, {200, 100}, {99, 99}, {61, 257}};
    for (const auto& size : sizes) {
        for (int page = 0; page < 4; ++page) {
            const int w = size[0], h = size[1];
            std::vector<std::uint8_t> dib = DrawTestPicture(w, h, 24, page, 300);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    std::uint8_t bgr[3];
                    twaintest::PixelBgr(dib, x, y, bgr);
                    const TestPictureColour c = TestPictureColourAt(w, h, page, x, y);
                    // An ASSERT ends the test at the first wrong pixel, instead of reporting
                    // thousands of them.
                    ASSERT_TRUE(bgr[2] == c.r && bgr[1] == c.g && bgr[0] == c.b)
                        << w << " x " << h << ", page " << page << ", pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST(TestPictureTest, PaletteDepthsKeepTheLayout)
{
    // 8 bits: greys, each index its own grey; the yellow bar has yellow's luminance.
    std::vector<std::uint8_t> grey = DrawTestPicture(200, 100, 8, 0, 300);
    // Palette entries take 4 bytes after the 40-byte header; the blue and red bytes of entry 200
    // must both be 200.
    EXPECT_EQ(grey[40 + 4 * 200 + 0], 200);
    EXPECT_EQ(grey[40 + 4 * 200 + 2], 200);
    const std::size_t rows8 = 40 + 4 * 256;
    // Rows are stored bottom-up, so y 45 is stored row 54. Column 37 lies in the second bar, x 25
    // to 49, which is yellow, and the weights give 225930 / 1000 = 225.
    EXPECT_EQ(grey[rows8 + 200 * (99 - 45) + 37], (299 * 255 + 587 * 255) / 1000);
    EXPECT_EQ(grey[rows8 + 200 * (99 - 16) + 6], 0);

    // 1 bit: black, white; the stem's bit is 0, the white beside it 1 (most significant bit first).
    std::vector<std::uint8_t> bw = DrawTestPicture(200, 100, 1, 0, 300);
    const std::size_t rows1 = 40 + 8;
    // 200 pixels fill 25 bytes, padded to 28 per row.
    const std::uint8_t* row = bw.data() + rows1 + 28 * (99 - 16);
    EXPECT_EQ((row[0] >> (7 - 6)) & 1, 0) << "x 6 is the stem";
    // Pixel 26 is bit 2 of byte 3, counted from the most significant end.
    EXPECT_EQ((row[3] >> (7 - 2)) & 1, 1) << "x 26 is white";
    EXPECT_EQ(bw[40 + 4], 255) << "entry 1 is white";
}

}  // namespace
