/*
 * Encodes small images with WriteJpegToMemory and checks the result from outside: by its marker
 * bytes, by decoding it again with scantest::DecodeJpeg, and by comparing lengths at two
 * qualities. The failure tests expect false and no data, both for an image without pixels and for
 * an error raised inside libjpeg.
 */
#include "modules/scan/JpegWriter.h"

#include "ScanTestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Pixels are stored blue, green, red, the reverse of what the decoder returns.
CBgrImage Flat(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    CBgrImage image;
    image.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.GetMutableRow(y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return image;
}

TEST(JpegWriter, WritesJfifThatDecodesToTheSameSizeAndColour)
{
    const CBgrImage image = Flat(37, 21, 200, 120, 40);  // blue 200, green 120, red 40
    CJpegBuffer jpeg;
    ASSERT_TRUE(WriteJpegToMemory(image, 92, jpeg));
    // Keeps the fixed offsets read below inside the buffer.
    ASSERT_GT(jpeg.nLength, 20u);
    const unsigned char* p = jpeg.pData.get();
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);
    // The start marker, the APP0 marker and its length take 2 bytes each, so the name begins at 6;
    // the fifth byte compared is its closing zero.
    EXPECT_EQ(std::memcmp(p + 6, "JFIF", 5), 0);
    EXPECT_EQ(p[jpeg.nLength - 2], 0xFF);
    EXPECT_EQ(p[jpeg.nLength - 1], 0xD9);

    const auto decoded = scantest::DecodeJpeg(p, jpeg.nLength);
    ASSERT_TRUE(decoded.bOk);
    EXPECT_EQ(decoded.nWidth, 37);
    EXPECT_EQ(decoded.nHeight, 21);
    ASSERT_EQ(decoded.nComponents, 3);
    // Channel order survives: the decoder gives red, green, blue.
    EXPECT_NEAR(decoded.pixels[0], 40, 4);
    // JPEG is lossy, hence the tolerance of 4.
    EXPECT_NEAR(decoded.pixels[1], 120, 4);
    EXPECT_NEAR(decoded.pixels[2], 200, 4);
}

TEST(JpegWriter, QualityChangesTheSize)
{
    const auto file = scantest::MakeBmp24(64, 64);
    CBgrImage image;
    // Starts at the last stored row, which is the picture's top, and steps backwards. 64 pixels
    // make 192 bytes, a multiple of 4, so the stride needs no padding.
    image.View(file.data() + 54 + 64 * 3 * 63, 64, 64, -64 * 3);
    CJpegBuffer low, high;
    ASSERT_TRUE(WriteJpegToMemory(image, 30, low));
    ASSERT_TRUE(WriteJpegToMemory(image, 92, high));
    EXPECT_LT(low.nLength, high.nLength);
}

TEST(JpegWriter, RefusesInvalidImage)
{
    CBgrImage none;
    CJpegBuffer jpeg;
    EXPECT_FALSE(WriteJpegToMemory(none, 92, jpeg));
    EXPECT_FALSE(jpeg.pData);
    EXPECT_EQ(jpeg.nLength, 0u);
}

TEST(JpegWriter, LibjpegErrorIsReportedNotFatal)
{
    // Wider than JPEG allows (65500): libjpeg raises an error, which must come back as false.
    CBgrImage wide;
    ASSERT_TRUE(wide.Allocate(70000, 1));
    std::memset(wide.GetMutableRow(0), 0, 70000 * 3);
    CJpegBuffer jpeg;
    EXPECT_FALSE(WriteJpegToMemory(wide, 92, jpeg));
    EXPECT_FALSE(jpeg.pData);
}

}  // namespace
