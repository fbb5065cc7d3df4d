#include "twain/sane/posix/SaneDibWriter.h"

#include "tests/twain/SaneDibReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The row-by-row conversion, and the frames received straight into their block, against the
// sample-by-sample conversion the manager first had: the same bytes for every kind of frame.
namespace {

using F = SaneFrameFormat;

// Host memory full of noise, so a byte the conversion forgets to write shows.
TW_HOSTBINDING NoisyHost()
{
    TW_HOSTBINDING host{};
    host.MemAllocate = [](TW_UINT32 n) -> TW_HANDLE {
        void* p = std::malloc(n);
        if (p != nullptr) std::memset(p, 0xA5, n);
        return p;
    };
    host.MemFree = [](TW_HANDLE h) { std::free(h); };
    host.MemLock = [](TW_HANDLE h) -> TW_MEMREF { return h; };
    host.MemUnlock = [](TW_HANDLE) {};
    return host;
}

struct FrameKind {
    F eFormat;
    int nDepth;
};

struct ExactCase {
    const char* pszName;
    std::vector<FrameKind> kinds;  // one frame, or three passes
    int nWidth;
    int nLines;
    int nExtraStride = 0;  // bytes per line beyond what the pixels need
    int nAnnouncedLines = 0;  // 0: the lines there are; -1: unknown
    int nExtraBytes = 0;  // data past the last whole line
};

// Frames with random samples, the same for the same case.
std::vector<SaneFrame> MakeFrames(const ExactCase& c)
{
    std::mt19937 random(static_cast<unsigned>(c.nWidth * 131 + c.nLines));
    std::vector<SaneFrame> frames;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        SaneFrame f;
        f.params.nFormat = static_cast<int>(c.kinds[i].eFormat);
        f.params.nDepth = c.kinds[i].nDepth;
        f.params.nPixelsPerLine = c.nWidth;
        f.params.nBytesPerLine = static_cast<int>(SaneLineBytes(f.params)) + c.nExtraStride;
        f.params.nLines = c.nAnnouncedLines == 0 ? c.nLines : c.nAnnouncedLines;
        f.params.bLastFrame = i + 1 == c.kinds.size();
        f.data.resize(static_cast<std::size_t>(f.params.nBytesPerLine) * c.nLines + c.nExtraBytes);
        for (std::uint8_t& b : f.data) b = static_cast<std::uint8_t>(random());
        frames.push_back(std::move(f));
    }
    return frames;
}

// What the helper's messages do to the writer: each frame's data in pieces of random sizes.
bool Receive(const std::vector<SaneFrame>& frames, CSaneDibWriter& writer, CImageBlock& dib, SanePageInfo& info,
             std::string& strError)
{
    std::mt19937 random(7);
    writer.StartPage(300);
    for (const SaneFrame& frame : frames) {
        writer.BeginFrame(frame.params);
        std::size_t nAt = 0;
        while (nAt < frame.data.size()) {
            std::size_t nMessage = std::min<std::size_t>(frame.data.size() - nAt, 1 + random() % 1000);
            while (nMessage > 0) {
                ChannelPiece pieces[4];
                std::size_t nPieces = 0;
                const std::size_t nBytes = writer.NextPieces(nMessage, pieces, 4, nPieces);
                for (std::size_t i = 0; i < nPieces; ++i) {
                    std::memcpy(pieces[i].pData, frame.data.data() + nAt, pieces[i].nLength);
                    nAt += pieces[i].nLength;
                }
                writer.Received(nBytes);
                nMessage -= nBytes;
            }
        }
    }
    return writer.FinishPage(dib, info, strError);
}

void ExpectSameInfo(const SanePageInfo& a, const SanePageInfo& b)
{
    EXPECT_EQ(a.nWidth, b.nWidth);
    EXPECT_EQ(a.nHeight, b.nHeight);
    EXPECT_EQ(a.nBitsPerPixel, b.nBitsPerPixel);
    EXPECT_EQ(a.nSamplesPerPixel, b.nSamplesPerPixel);
    EXPECT_EQ(a.nBitsPerSample, b.nBitsPerSample);
    EXPECT_EQ(a.bColour, b.bColour);
    EXPECT_EQ(a.bLineArt, b.bLineArt);
}

class SaneDibExactTest : public ::testing::TestWithParam<ExactCase> { };

TEST_P(SaneDibExactTest, TheDibIsTheReferencesByteForByte)
{
    const std::vector<SaneFrame> frames = MakeFrames(GetParam());
    std::vector<std::uint8_t> expected;
    SanePageInfo expectedInfo;
    std::string strError;
    ASSERT_TRUE(sanereference::BuildDib(frames, 300, expected, expectedInfo, strError)) << strError;

    std::vector<std::uint8_t> converted;
    SanePageInfo info;
    ASSERT_TRUE(BuildDibFromSaneFrames(frames, 300, converted, info, strError)) << strError;
    EXPECT_EQ(converted, expected) << "converted from kept frames";
    ExpectSameInfo(info, expectedInfo);

    const TW_HOSTBINDING host = NoisyHost();
    CSaneDibWriter writer([&host](std::size_t n) { return CImageBlock(host, n); });
    CImageBlock dib;
    ASSERT_TRUE(Receive(frames, writer, dib, info, strError)) << strError;
    ASSERT_EQ(dib.GetSize(), expected.size()) << "the block is the DIB and nothing else";
    EXPECT_EQ(std::vector<std::uint8_t>(dib.GetData(), dib.GetData() + dib.GetSize()), expected) << "received";
    ExpectSameInfo(info, expectedInfo);

    // The writer's next page, from what it kept of this one, comes out the same.
    ASSERT_TRUE(Receive(frames, writer, dib, info, strError)) << strError;
    EXPECT_EQ(std::vector<std::uint8_t>(dib.GetData(), dib.GetData() + dib.GetSize()), expected) << "second page";
}

// Widths cover every padding of a DIB row (and of a line-art byte); 2480 is an A4 page's at 300 dpi.
INSTANTIATE_TEST_SUITE_P(
    Frames, SaneDibExactTest,
    ::testing::Values(ExactCase{"Grey8", {{F::Gray, 8}}, 37, 9}, ExactCase{"Grey8Wide", {{F::Gray, 8}}, 2480, 3},
                      ExactCase{"Grey16", {{F::Gray, 16}}, 35, 7}, ExactCase{"LineArt", {{F::Gray, 1}}, 45, 6},
                      ExactCase{"LineArtWholeBytes", {{F::Gray, 1}}, 64, 5}, ExactCase{"Rgb8", {{F::Rgb, 8}}, 33, 8},
                      ExactCase{"Rgb8OnePixel", {{F::Rgb, 8}}, 1, 3}, ExactCase{"Rgb8Wide", {{F::Rgb, 8}}, 2480, 4},
                      ExactCase{"Rgb8Odd", {{F::Rgb, 8}}, 2479, 3}, ExactCase{"Rgb16", {{F::Rgb, 16}}, 31, 6},
                      ExactCase{"RgbBits", {{F::Rgb, 1}}, 21, 5},
                      ExactCase{"ThreePass8", {{F::Red, 8}, {F::Green, 8}, {F::Blue, 8}}, 34, 6},
                      ExactCase{"ThreePass16", {{F::Blue, 16}, {F::Red, 16}, {F::Green, 16}}, 19, 5},
                      ExactCase{"ThreePassBits", {{F::Green, 1}, {F::Blue, 1}, {F::Red, 1}}, 27, 4},
                      ExactCase{"Grey8PaddedStride", {{F::Gray, 8}}, 37, 5, 2},
                      ExactCase{"Rgb8StrideBeyondTheRow", {{F::Rgb, 8}}, 33, 5, 9},
                      ExactCase{"LineArtPaddedStride", {{F::Gray, 1}}, 45, 5, 1},
                      ExactCase{"Rgb8UnknownLines", {{F::Rgb, 8}}, 29, 6, 0, -1, 40},
                      ExactCase{"Rgb8ShortFrame", {{F::Rgb, 8}}, 29, 4, 0, 9, 50},
                      ExactCase{"Grey8DataPastTheLines", {{F::Gray, 8}}, 23, 4, 0, 3, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(SaneDibWriterTest, FramesThatMakeNoImageSayWhy)
{
    const TW_HOSTBINDING host = NoisyHost();
    CSaneDibWriter writer([&host](std::size_t n) { return CImageBlock(host, n); });
    CImageBlock dib;
    SanePageInfo info;
    std::string strError;
    // A single-frame page followed by another frame.
    SaneFrame grey{{static_cast<int>(F::Gray), true, 4, 4, 2, 8}, std::vector<std::uint8_t>(8, 1)};
    ASSERT_FALSE(Receive({grey, grey}, writer, dib, info, strError));
    EXPECT_EQ(strError, "a single-frame format arrived with other frames");
    EXPECT_FALSE(dib.IsValid());
    // A frame announced with lines that never came.
    SaneFrame empty{{static_cast<int>(F::Rgb), true, 12, 4, 3, 8}, {}};
    ASSERT_FALSE(Receive({empty}, writer, dib, info, strError));
    EXPECT_EQ(strError, "the image has no lines");
    // The kept frames' reasons are the conversion's.
    SaneFrame red{{static_cast<int>(F::Red), false, 4, 4, 2, 8}, std::vector<std::uint8_t>(8, 1)};
    ASSERT_FALSE(Receive({red, red}, writer, dib, info, strError));
    EXPECT_EQ(strError, "three-pass frames must be red, green and blue, once each");
}

}  // namespace
