/*
 * Builds small valid 24-bit files, patches bytes in them, and checks that ReadBmp24 either yields
 * the expected pixels or refuses and leaves the image invalid. An accepted image points into the
 * file's own bytes, so the buffer has to outlive it. The malformed cases and the truncation test
 * together pin how many bytes a file must hold.
 */
#include "modules/scan/BmpReader.h"

#include "ScanTestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using scantest::MakeBmp24;

// Writes the low byte first, as BMP fields are stored, whatever the host's byte order. The field
// must already lie inside the vector, as nothing is checked or grown.
void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v)
{
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Row 0 is the top row here, whichever order the file stores its rows in.
void ExpectPattern(const CBgrImage& image)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            std::uint8_t bgr[3];
            scantest::PatternPixel(x, y, bgr);
            ASSERT_EQ(std::memcmp(image.GetRow(y) + 3 * x, bgr, 3), 0) << x << "," << y;
        }
}

TEST(BmpReader, ReadsBottomUpFileWithoutCopying)
{
    const auto file = MakeBmp24(5, 4);
    CBgrImage image;
    ASSERT_TRUE(ReadBmp24(file.data(), file.size(), image));
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 4);
    // Comparing addresses, not contents, is what proves that nothing was copied.
    EXPECT_EQ(image.GetRow(3), file.data() + 54);  // the bottom row comes first in the file
    ExpectPattern(image);
}

TEST(BmpReader, ReadsTopDownFileAndUnpaddedLastRow)
{
    // Top-down: flip the rows of the pattern file and negate the height.
    auto file = MakeBmp24(5, 4);
    std::vector<std::uint8_t> flipped(file.begin(), file.begin() + 54);
    // Five pixels take 15 bytes, padded to 16 a row. Row r = 3 of the bottom-up file is the top of
    // the picture, so it is appended first.
    for (int r = 3; r >= 0; --r)
        flipped.insert(flipped.end(), file.begin() + 54 + 16 * r, file.begin() + 54 + 16 * (r + 1));
    // A negative height marks a top-down file; the image must still report 4.
    Put32(flipped, 22, static_cast<std::uint32_t>(-4));
    flipped.pop_back();  // the last row's padding is not needed
    CBgrImage image;
    ASSERT_TRUE(ReadBmp24(flipped.data(), flipped.size(), image));
    EXPECT_EQ(image.GetHeight(), 4);
    ExpectPattern(image);
}

TEST(BmpReader, ReadsTheFileCDIBBuildsWithItsOwnHeaderFields)
{
    // Extra header bytes (a longer info header) and a colour table before the pixels.
    auto file = MakeBmp24(2, 2);
    // Moves the pixels from offset 54 to 70, so a reader that assumed 54 instead of following the
    // offset field would return the 0xEE filler.
    file.insert(file.begin() + 54, 16, 0xEE);
    Put32(file, 10, 54 + 16);
    CBgrImage image;
    ASSERT_TRUE(ReadBmp24(file.data(), file.size(), image));
    ExpectPattern(image);
}

// One way to spoil a valid file: change edits the bytes in place and may also shorten them.
struct MalformedCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
};

class BmpReaderMalformedTest : public ::testing::TestWithParam<MalformedCase> { };

TEST_P(BmpReaderMalformedTest, RefusedWithoutTouchingPixels)
{
    // Six pixels take 18 bytes, padded to 20 a row, so the five rows need at least 4 * 20 + 18 =
    // 98 bytes. OffsetLeavesTooFewRows leaves 96 and RowsCut leaves 97, both just short; cutting
    // only the two padding bytes would still be valid.
    auto file = MakeBmp24(6, 5);
    GetParam().change(file);
    CBgrImage image;
    EXPECT_FALSE(ReadBmp24(file.data(), file.size(), image));
    EXPECT_FALSE(image.IsValid());
}

// Several values are picked for the arithmetic they upset. The most negative height has no
// positive counterpart in 32 bits, and the huge offset would wrap round to a small number if a
// size were added to it in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpReaderMalformedTest,
    ::testing::Values(MalformedCase{"Empty", [](auto& f) { f.clear(); }},
                      MalformedCase{"OnlyFileHeader", [](auto& f) { f.erase(f.begin() + 14, f.end()); }},
                      MalformedCase{"HeadersOnly", [](auto& f) { f.erase(f.begin() + 54, f.end()); }},
                      MalformedCase{"NotBM", [](auto& f) { f[0] = 'X'; }},
                      MalformedCase{"EightBit", [](auto& f) { Put16(f, 28, 8); }},
                      MalformedCase{"ThirtyTwoBit", [](auto& f) { Put16(f, 28, 32); }},
                      MalformedCase{"Compressed", [](auto& f) { Put32(f, 30, 1); }},
                      MalformedCase{"ZeroWidth", [](auto& f) { Put32(f, 18, 0); }},
                      MalformedCase{"NegativeWidth", [](auto& f) { Put32(f, 18, static_cast<std::uint32_t>(-6)); }},
                      MalformedCase{"ZeroHeight", [](auto& f) { Put32(f, 22, 0); }},
                      MalformedCase{"MostNegativeHeight", [](auto& f) { Put32(f, 22, 0x80000000u); }},
                      MalformedCase{"HugeWidth", [](auto& f) { Put32(f, 18, 0x7FFFFFFFu); }},
                      MalformedCase{"HugeHeight", [](auto& f) { Put32(f, 22, 0x7FFFFFFFu); }},
                      MalformedCase{"HugeBoth",
                                    [](auto& f) {
                                        // Three times this width is 0x100000002, which 32-bit
                                        // arithmetic would cut to 2, making a row look tiny.
                                        Put32(f, 18, 0x55555556u);
                                        Put32(f, 22, 0x7FFFFFFFu);
                                    }},
                      MalformedCase{"OffsetPastEnd",
                                    [](auto& f) { Put32(f, 10, static_cast<std::uint32_t>(f.size() + 1)); }},
                      MalformedCase{"OffsetHuge", [](auto& f) { Put32(f, 10, 0xFFFFFFF0u); }},
                      MalformedCase{"OffsetInsideHeaders", [](auto& f) { Put32(f, 10, 20); }},
                      MalformedCase{"OffsetLeavesTooFewRows", [](auto& f) { Put32(f, 10, 54 + 4); }},
                      MalformedCase{"InfoHeaderTooShort", [](auto& f) { Put32(f, 14, 12); }},
                      MalformedCase{"InfoHeaderPastEnd", [](auto& f) { Put32(f, 14, 0xFFFFFF00u); }},
                      MalformedCase{"RowsCut", [](auto& f) { f.erase(f.end() - 3, f.end()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpReader, EveryTruncationIsSafe)
{
    const auto file = MakeBmp24(7, 3);
    // Seven pixels take 21 bytes, padded to 24: two full rows and a last one without padding make
    // 54 + 48 + 21 = 123.
    const std::size_t nNeeded = 54 + 24 * 2 + 21;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        // A copy of exactly n bytes, so the sanitizer sees any read past them.
        std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        CBgrImage image;
        // Checks both directions: each shorter length is refused and each length from 123 up is
        // accepted. At n = 0 data() may be null, so the size has to be looked at before any byte.
        EXPECT_EQ(ReadBmp24(cut.data(), cut.size(), image), n >= nNeeded) << n;
    }
}

}  // namespace
