/*
 * Checks how SANE frames become a device-independent bitmap: small hand-made frames go to
 * BuildDibFromSaneFrames, and the block that comes back is decoded again by separate code. Show
 * turns header, palette and bottom-up rows into plain colours, so the expected values say what a
 * viewer would see and not how the bytes lie. One table holds frame sets that must give an image,
 * the other sets that must be refused, and each feeds its own parameterised suite. A new case is a
 * new table entry.
 */
#include "twain/sane/posix/SaneImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A DIB read back: each pixel as the 0xRRGGBB colour it shows (through the palette), top row first.
struct ShownImage {
    int nWidth = 0;
    int nHeight = 0;
    int nBitCount = 0;
    std::vector<std::uint32_t> pixels;
};

// Copies the four bytes out because an offset into a byte vector need not be aligned for a 32-bit
// read. The value is taken in the host's order, and the caller must keep at + 4 within the vector.
std::uint32_t Get32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    std::uint32_t n;
    std::memcpy(&n, d.data() + at, 4);
    return n;
}

ShownImage Show(const std::vector<std::uint8_t>& dib)
{
    ShownImage img;
    img.nWidth = static_cast<int>(Get32(dib, 4));
    img.nHeight = static_cast<int>(Get32(dib, 8));
    // The bit count is a 16-bit field; its low byte is enough for the depths read here, 1, 8 and
    // 24.
    img.nBitCount = dib[14];
    // A 24-bit image has no palette, the others have two to the power of the depth: 2 entries for
    // line art, 256 for grey. The header must state that number itself.
    const std::size_t nColours = img.nBitCount == 24 ? 0 : std::size_t{1} << img.nBitCount;
    EXPECT_EQ(Get32(dib, 32), nColours);
    // Rows are padded to whole 32-bit words: 10 pixels at 1 bit give (10 + 31) / 32 * 4 = 4 bytes,
    // 2 pixels at 24 bits give (48 + 31) / 32 * 4 = 8.
    const std::size_t nRow = (static_cast<std::size_t>(img.nWidth) * img.nBitCount + 31) / 32 * 4;
    const std::size_t nBits = 40 + 4 * nColours;
    EXPECT_EQ(dib.size(), nBits + nRow * img.nHeight) << "the block is packed";
    // Palette entries and 24-bit pixels both begin with blue, green, red, so one conversion serves
    // all three depths.
    auto rgb = [](const std::uint8_t* bgr) {
        return std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
    };
    for (int y = 0; y < img.nHeight; ++y) {
        const std::uint8_t* row = dib.data() + nBits + nRow * (img.nHeight - 1 - y);  // bottom-up
        for (int x = 0; x < img.nWidth; ++x) {
            if (img.nBitCount == 24) {
                img.pixels.push_back(rgb(row + 3 * x));
            } else if (img.nBitCount == 8) {
                img.pixels.push_back(rgb(dib.data() + 40 + 4 * row[x]));
            } else {
                // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 9 takes the second
                // byte and shifts by 6. The bit then goes through the palette, so either polarity
                // passes as long as the right colour shows.
                int bit = (row[x / 8] >> (7 - x % 8)) & 1;
                img.pixels.push_back(rgb(dib.data() + 40 + 4 * bit));
            }
        }
    }
    return img;
}

// Fills in the parameters exactly as given, without checking them against the data, so that a case
// can announce more lines than it sends or a stride that is too short. Mind the order: pixels per
// line come before bytes per line.
SaneFrame Frame(SaneFrameFormat format, int nDepth, int nPpl, int nBpl, int nLines, std::vector<std::uint8_t> data,
                bool bLast = true)
{
    SaneFrame f;
    f.params.nFormat = static_cast<int>(format);
    f.params.nDepth = nDepth;
    f.params.nPixelsPerLine = nPpl;
    f.params.nBytesPerLine = nBpl;
    f.params.nLines = nLines;
    f.params.bLastFrame = bLast;
    f.data = std::move(data);
    return f;
}

// Two bytes of a 16-bit sample in the host's order, as SANE sends them.
std::vector<std::uint8_t> Samples16(const std::vector<std::uint16_t>& values)
{
    std::vector<std::uint8_t> out(values.size() * 2);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// One set of frames and the image it must give; pixels needs nWidth * nHeight entries.
struct DibCase {
    const char* pszName;
    std::vector<SaneFrame> frames;
    int nBitCount;
    int nWidth;
    int nHeight;
    std::vector<std::uint32_t> pixels;  // top-down, 0xRRGGBB
};

constexpr std::uint32_t W = 0xFFFFFF, K = 0x000000;

std::vector<DibCase> DibCases()
{
    using F = SaneFrameFormat;
    // In the grey case the 0xEE bytes are stride padding and must not show. Sixteen-bit samples
    // are cut, not rounded: 0x01FF becomes 0x01. The first line-art row, 10100000 01, reads K W K
    // W W W W W W K, and its last six bits are padding. With an unknown line count, five bytes at
    // two a line give two lines and the fifth byte is dropped.
    return {
        {"GreyWithPaddedStride",
         {Frame(F::Gray, 8, 3, 5, 2, {0x10, 0x20, 0x30, 0xEE, 0xEE, 0x40, 0x50, 0x60, 0xEE, 0xEE})},
         8,
         3,
         2,
         {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060}},
        {"Grey16KeepsTheHighByte",
         {Frame(F::Gray, 16, 2, 4, 1, Samples16({0xAB12, 0x01FF}))},
         8,
         2,
         1,
         {0xABABAB, 0x010101}},
        {"LineArtOneIsBlack",
         {Frame(F::Gray, 1, 10, 2, 2, {0b10100000, 0b01000000, 0b00000000, 0b11111111})},
         1,
         10,
         2,
         {K, W, K, W, W, W, W, W, W, K, W, W, W, W, W, W, W, W, K, K}},
        {"ColourIsStoredBlueGreenRed",
         {Frame(F::Rgb, 8, 2, 7, 2, {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 0})},
         24,
         2,
         2,
         {0x010203, 0x040506, 0x070809, 0x0A0B0C}},
        {"Colour16KeepsTheHighBytes",
         {Frame(F::Rgb, 16, 1, 6, 1, Samples16({0x1100, 0x22FF, 0x3380}))},
         24,
         1,
         1,
         {0x112233}},
        {"ColourBitsAreFullIntensity",
         // Pixels: red+blue (101), green (010), white (111): 3 bits each, packed.
         {Frame(F::Rgb, 1, 3, 2, 1, {0b10101011, 0b10000000})},
         24,
         3,
         1,
         {0xFF00FF, 0x00FF00, 0xFFFFFF}},
        {"ThreePassFramesInAnyOrderAreMerged",
         {Frame(F::Green, 8, 2, 2, 1, {0x21, 0x22}, false), Frame(F::Blue, 8, 2, 2, 1, {0x31, 0x32}, false),
          Frame(F::Red, 8, 2, 2, 1, {0x11, 0x12})},
         24,
         2,
         1,
         {0x112131, 0x122232}},
        {"UnknownLineCountTakesTheCompleteLines",
         {Frame(F::Gray, 8, 2, 2, -1, {1, 2, 3, 4, 5})},
         8,
         2,
         2,
         {0x010101, 0x020202, 0x030303, 0x040404}},
        {"ShortFrameKeepsTheLinesThatCame", {Frame(F::Gray, 8, 1, 1, 5, {9, 8})}, 8, 1, 2, {0x090909, 0x080808}},
    };
}

class SaneDibTest : public ::testing::TestWithParam<DibCase> { };

TEST_P(SaneDibTest, BuildsTheBottomUpDibThatShowsTheFrames)
{
    const DibCase& c = GetParam();
    std::vector<std::uint8_t> dib;
    SanePageInfo info;
    std::string strError;
    // Without an image there is no header for Show to read, so the test must stop here.
    ASSERT_TRUE(BuildDibFromSaneFrames(c.frames, 300, dib, info, strError)) << strError;
    ShownImage img = Show(dib);
    EXPECT_EQ(img.nBitCount, c.nBitCount);
    EXPECT_EQ(img.nWidth, c.nWidth);
    EXPECT_EQ(img.nHeight, c.nHeight);
    EXPECT_EQ(img.pixels, c.pixels);
    // The page information is filled in beside the block and has to agree with it.
    EXPECT_EQ(info.nBitsPerPixel, c.nBitCount);
    EXPECT_EQ(info.nWidth, c.nWidth);
    EXPECT_EQ(info.nHeight, c.nHeight);
    // 300 dots per inch / 0.0254 metres per inch = 11811.02, stored as a whole number.
    EXPECT_EQ(Get32(dib, 24), 11811u) << "300 dpi in pixels per metre";
}

// The case's name becomes part of the test's name, so it must be unique in its table and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Frames, SaneDibTest, ::testing::ValuesIn(DibCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct RejectCase {
    const char* pszName;
    std::vector<SaneFrame> frames;
};

std::vector<RejectCase> RejectCases()
{
    using F = SaneFrameFormat;
    // The entries are shaped so that the intended rule is the one broken. Four colour pixels need
    // 12 bytes, so a stride of 11 is refused although the data fills that stride exactly. In
    // ThreePassWidthsDiffer all frames have two bytes a line and only the red one is a pixel
    // narrower. ThreePassRedTwice has the right number of frames but no green.
    return {
        {"NoFrame", {}},
        {"NoLines", {Frame(F::Gray, 8, 4, 4, -1, {})}},
        {"AnnouncedLinesButNoData", {Frame(F::Rgb, 8, 4, 12, 3, {})}},
        {"StrideShorterThanThePixels", {Frame(F::Rgb, 8, 4, 11, 1, std::vector<std::uint8_t>(11))}},
        {"DepthFour", {Frame(F::Gray, 4, 2, 1, 1, {0})}},
        {"UnknownFormat", {SaneFrame{{7, true, 1, 1, 1, 8}, {0}}}},
        {"NoPixels", {Frame(F::Gray, 8, 0, 1, 1, {0})}},
        {"ThreePassWithoutBlue", {Frame(F::Red, 8, 1, 1, 1, {0}, false), Frame(F::Green, 8, 1, 1, 1, {0})}},
        {"ThreePassRedTwice",
         {Frame(F::Red, 8, 1, 1, 1, {0}, false), Frame(F::Red, 8, 1, 1, 1, {0}, false),
          Frame(F::Blue, 8, 1, 1, 1, {0})}},
        {"ThreePassWidthsDiffer",
         {Frame(F::Red, 8, 1, 2, 1, {0, 0}, false), Frame(F::Green, 8, 2, 2, 1, {0, 0}, false),
          Frame(F::Blue, 8, 2, 2, 1, {0, 0})}},
        {"GreyWithAnotherFrame", {Frame(F::Gray, 8, 1, 1, 1, {0}), Frame(F::Gray, 8, 1, 1, 1, {0})}},
    };
}

class SaneDibRejectTest : public ::testing::TestWithParam<RejectCase> { };

TEST_P(SaneDibRejectTest, MakesNoImageAndSaysWhy)
{
    // Starts with content, so that the check for an empty block proves that a refusal clears what
    // the caller passed in.
    std::vector<std::uint8_t> dib{1, 2, 3};
    SanePageInfo info;
    std::string strError;
    EXPECT_FALSE(BuildDibFromSaneFrames(GetParam().frames, 300, dib, info, strError));
    EXPECT_TRUE(dib.empty());
    EXPECT_FALSE(strError.empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, SaneDibRejectTest, ::testing::ValuesIn(RejectCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
