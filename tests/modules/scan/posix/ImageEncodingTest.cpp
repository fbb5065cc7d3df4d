/*
 * Tests the way from a BMP in memory to the Base64 JPEG text of an answer. The size decision is
 * checked alone with plain numbers, then the whole encoding is run on generated pattern pictures
 * and its text decoded again to compare size, line breaks and pixels. Unreadable input must give
 * the empty text. The last test redirects the action log to a temporary folder and checks which
 * entries the encodings leave there, and in what order.
 */
#include "modules/scan/ImageEncoding.h"

#include "tests/modules/scan/ScanTestImages.h"
#include "http/Base64.h"
#include "platform/ActionLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct SizeCase {
    const char* name;
    int w, h;
    bool bResample;
    int nw, nh;
    // A std::string, so EXPECT_EQ compares characters and not addresses. The match is exact,
    // spelling included.
    std::string strTrace;
};

class ResponseImageSizeTest : public ::testing::TestWithParam<SizeCase> { };

TEST_P(ResponseImageSizeTest, FitsTheBoxWithTheFloatFactor)
{
    const auto& c = GetParam();
    const ResponseImageSize size = DecideResponseImageSize(c.w, c.h);
    EXPECT_EQ(size.bResample, c.bResample);
    EXPECT_EQ(size.nWidth, c.nw);
    EXPECT_EQ(size.nHeight, c.nh);
    EXPECT_EQ(size.pszTrace, c.strTrace);
}

// The cases show a box of 900 x 800 for pictures wider than high and 800 x 900 for the others. The
// smaller of the two factors applies to both sides and fractions are dropped: 3300 x 2550 takes
// 900/3300, and 2550 * 900/3300 = 695.45 gives 695 rows. A square counts as portrait, so 900 x 900
// is limited by the width of 800.
INSTANTIATE_TEST_SUITE_P(Cases, ResponseImageSizeTest,
                         ::testing::Values(
                             // 0.9 as a 32-bit float lies just below 0.9.
                             SizeCase{"Landscape1000x700", 1000, 700, true, 899, 629, "[vindle] Inside check 1"},
                             SizeCase{"LetterLandscape", 3300, 2550, true, 900, 695, "[vindle] Inside check 1"},
                             SizeCase{"LetterPortrait", 2550, 3300, true, 695, 900, "[vindle] Inside check 2"},
                             SizeCase{"Square900", 900, 900, true, 800, 800, "[vindle] Inside check 2"},
                             SizeCase{"Landscape1800x1600", 1800, 1600, true, 900, 800, "[vindle] Inside check 1"},
                             // Not below 800 high: resampled, to its own size.
                             SizeCase{"Landscape899x800", 899, 800, true, 899, 800, "[vindle] Inside check 1"},
                             SizeCase{"LandscapeWidth900", 900, 600, true, 900, 600, "[vindle] Inside check 1"},
                             SizeCase{"Kept640x480", 640, 480, false, 640, 480, "[vindle] Doing nothing #1"},
                             SizeCase{"Kept800x900", 800, 900, false, 800, 900, "[vindle] Doing nohting #2"},
                             SizeCase{"KeptSquare800", 800, 800, false, 800, 800, "[vindle] Doing nohting #2"},
                             // The factor would leave no row; one is kept.
                             SizeCase{"ThinStrip", 20000, 1, true, 900, 1, "[vindle] Inside check 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string DecodeAnswer(const std::string& text)
{
    std::string jpeg;
    // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value; after a
    // failure the caller still gets whatever was decoded.
    EXPECT_TRUE(DecodeBase64(text, jpeg));
    return jpeg;
}

// pText, when given, receives the raw answer, so a test can check the Base64 layout as well as the
// picture.
scantest::DecodedJpeg EncodeAndDecode(int w, int h, std::string* pText = nullptr)
{
    const auto bmp = scantest::MakeBmp24(w, h);
    const std::string text = EncodeImageForResponse(bmp.data(), bmp.size());
    if (pText) *pText = text;
    const std::string jpeg = DecodeAnswer(text);
    return scantest::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
}

struct PipelineCase {
    const char* name;
    int w, h, nw, nh;
};

class EncodeImageForResponseTest : public ::testing::TestWithParam<PipelineCase> { };

TEST_P(EncodeImageForResponseTest, AnswersBase64JpegOfTheReducedSize)
{
    const auto& c = GetParam();
    std::string text;
    const auto decoded = EncodeAndDecode(c.w, c.h, &text);
    ASSERT_TRUE(decoded.bOk);
    EXPECT_EQ(decoded.nWidth, c.nw);
    EXPECT_EQ(decoded.nHeight, c.nh);
    // Lines of 76 characters joined by CR LF.
    ASSERT_GT(text.size(), 78u);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    // The second line fills positions 78 to 153, its CR is at 154 and its LF at 155.
    EXPECT_EQ(text.find('\n', 78), 78u + 76u + 1u);
    const std::string jpeg = DecodeAnswer(text);
    // FF D8 is the marker that starts a JPEG stream. The cast matters because a plain char may be
    // signed and would then compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeImageForResponseTest,
                         ::testing::Values(PipelineCase{"LetterLandscape", 3300, 2550, 900, 695},
                                           PipelineCase{"Landscape1000x700", 1000, 700, 899, 629},
                                           PipelineCase{"OwnSize899x800", 899, 800, 899, 800},
                                           PipelineCase{"Kept640x480", 640, 480, 640, 480},
                                           PipelineCase{"Kept800x900", 800, 900, 800, 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeImageForResponse, KeptImageKeepsItsPixelsBeforeJpeg)
{
    // 640 x 480 is not resampled: the decoded JPEG is close to the pattern everywhere.
    const auto decoded = EncodeAndDecode(64, 48);
    ASSERT_TRUE(decoded.bOk);
    std::uint8_t bgr[3];
    scantest::PatternPixel(10, 10, bgr);
    // Rows are 64 pixels of 3 bytes without padding, so pixel (10, 10) starts at byte 1950.
    const std::uint8_t* rgb = decoded.pixels.data() + (10 * 64 + 10) * 3;
    // The decoder gives RGB and the pattern BGR, hence the crossed indexes. The pattern has blue
    // 100 and green 60 here; the tolerance of 12 allows for JPEG loss.
    EXPECT_NEAR(rgb[2], bgr[0], 12);
    EXPECT_NEAR(rgb[1], bgr[1], 12);
}

TEST(EncodeImageForResponse, UnreadableBmpGivesTheEmptyText)
{
    auto bmp = scantest::MakeBmp24(10, 10);
    // One byte less than the 54 that a BMP's file header (14) and info header (40) take together.
    EXPECT_EQ(EncodeImageForResponse(bmp.data(), 53), "");
    bmp[28] = 8;  // an 8-bit header over 24-bit rows
    EXPECT_EQ(EncodeImageForResponse(bmp.data(), bmp.size()), "");
    EXPECT_EQ(EncodeImageForResponse(nullptr, 0), "");
}

// A file that cannot be opened reads as the empty text, so the searches in it then find nothing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EncodeImageForResponse, WritesTheTraceEntriesToTheActionLog)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zavo-scan-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Must come before OpenActionLog, so that the log is created in the temporary folder. The
    // variable stays set for the rest of the process.
    setenv("XDG_CONFIG_HOME", folder, 1);
    ASSERT_TRUE(OpenActionLog());
    // One picture for each of the four trace texts; their order here is the order expected in the
    // log below.
    for (auto [w, h] : {std::pair{800, 900}, std::pair{640, 480}, std::pair{1000, 700}, std::pair{700, 1000}}) {
        const auto bmp = scantest::MakeBmp24(w, h);
        EXPECT_FALSE(EncodeImageForResponse(bmp.data(), bmp.size()).empty());
    }
    EXPECT_EQ(EncodeImageForResponse(nullptr, 0), "");
    const std::string log = ReadFile(std::string(folder) + "/Zavo-Log.txt");
    // The leading ": " and the closing newline tie the match to a whole message at the end of its
    // line.
    const auto kept = log.find(": [vindle] Doing nohting #2\n");
    const auto keptLandscape = log.find(": [vindle] Doing nothing #1\n");
    const auto reduced = log.find(": [vindle] Inside check 1\n");
    const auto reducedPortrait = log.find(": [vindle] Inside check 2\n");
    EXPECT_NE(kept, std::string::npos) << log;
    EXPECT_LT(kept, keptLandscape);
    EXPECT_LT(keptLandscape, reduced);
    EXPECT_LT(reduced, reducedPortrait);
    EXPECT_NE(log.find("***Error: EncodeImageForResponse, "), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
