#include "twain/sane/posix/SaneHelperClient.h"

#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The page's bytes through the shared ring against the same page through the channel: the same
// frames, byte for byte, for every kind of frame SANE's test backend sends.
namespace {

// Keeps every frame as it came; hands out small, uneven pieces so a slot spreads over several.
class RecordingSink : public ISaneFrameSink {
public:
    void BeginFrame(const SaneFrameParams& params) override { m_frames.push_back(SaneFrame{params, {}}); }
    std::size_t NextPieces(std::size_t nBytes, ChannelPiece* pPieces, std::size_t nMaxPieces,
                           std::size_t& nPieces) override
    {
        m_scratch.resize(3 * 1500);
        nPieces = 0;
        std::size_t nGiven = 0;
        for (std::size_t nSize : {std::size_t{1000}, std::size_t{1}, std::size_t{1499}}) {
            if (nGiven == nBytes || nPieces == nMaxPieces) {
                break;
            }
            const std::size_t n = std::min(nSize, nBytes - nGiven);
            pPieces[nPieces++] = ChannelPiece{m_scratch.data() + nGiven, n};
            nGiven += n;
        }
        return nGiven;
    }
    void Received(std::size_t nBytes) override
    {
        std::vector<std::uint8_t>& data = m_frames.back().data;
        data.insert(data.end(), m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(nBytes));
    }
    const std::vector<SaneFrame>& Frames() const { return m_frames; }

private:
    std::vector<SaneFrame> m_frames;
    std::vector<std::uint8_t> m_scratch;
};

struct PageCase {
    const char* pszName;
    const char* pszConf;
    std::size_t nFrames;
};

class SaneRingTest : public ::testing::TestWithParam<PageCase> {
protected:
    // One page of test:0, through the ring or through the channel; how many slots it took.
    // SANE's test backend cancels its reader thread asynchronously at every frame's end, and now
    // and then (about one three-pass page in 200, with or without us) that thread dies inside
    // free() holding its malloc lock and the backend's join waits for ever. Only the watchdog
    // ends that, so a page the helper went silent on is asked for once more.
    std::vector<SaneFrame> Scan(bool bShareRing, std::size_t& nSlots)
    {
        for (int nAttempt = 1;; ++nAttempt) {
            bool bWentSilent = false;
            std::vector<SaneFrame> frames = ScanOnce(bShareRing, nSlots, nAttempt == 2, bWentSilent);
            if (!bWentSilent || nAttempt == 2) {
                return frames;
            }
        }
    }

private:
    std::vector<SaneFrame> ScanOnce(bool bShareRing, std::size_t& nSlots, bool bLastAttempt, bool& bWentSilent)
    {
        SaneHelperSettings settings;
        settings.strHelperPath = BinDir() + "/zavo-sane-helper";
        settings.nWatchdogMs = 8000;  // without progress; a page of this size takes milliseconds
        settings.bShareRing = bShareRing;
        CSaneHelperClient helper(settings);
        std::string strError;
        SaneDeviceState state;
        EXPECT_TRUE(helper.Start(strError)) << strError;
        EXPECT_TRUE(helper.OpenDevice("test:0", {}, state, strError)) << strError;
        RecordingSink sink;
        const SanePageResult result = helper.ScanPage(sink, strError);
        bWentSilent = result == SanePageResult::Failed && helper.WentSilent();
        if (!bWentSilent || bLastAttempt) {
            EXPECT_EQ(result, SanePageResult::Page) << strError;
        }
        nSlots = helper.GetSlotsDrained();
        helper.Close();
        return sink.Frames();
    }
};

TEST_P(SaneRingTest, PagesThroughTheRingEqualPagesThroughTheChannel)
{
    sanetest::TestBackend backend(GetParam().pszConf);
    std::size_t nRingSlots = 0;
    std::size_t nChannelSlots = 0;
    const std::vector<SaneFrame> ring = Scan(true, nRingSlots);
    const std::vector<SaneFrame> channel = Scan(false, nChannelSlots);
    ASSERT_EQ(ring.size(), GetParam().nFrames);
    ASSERT_EQ(channel.size(), ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i].params.nFormat, channel[i].params.nFormat) << i;
        EXPECT_EQ(ring[i].params.nBytesPerLine, channel[i].params.nBytesPerLine) << i;
        EXPECT_EQ(ring[i].params.nLines, channel[i].params.nLines) << i;
        EXPECT_FALSE(ring[i].data.empty()) << i;
        EXPECT_TRUE(ring[i].data == channel[i].data)
            << "frame " << i << ": " << ring[i].data.size() << " against " << channel[i].data.size() << " bytes";
    }
    EXPECT_GT(nRingSlots, 0u) << "the bytes took the ring";
    EXPECT_EQ(nChannelSlots, 0u);
}

// At 600 dpi a colour page is 13 MB, several times round the ring.
INSTANTIATE_TEST_SUITE_P(
    Frames, SaneRingTest,
    ::testing::Values(PageCase{"Colour", "mode Color\nresolution 600\n", 1}, PageCase{"Grey", "mode Gray\n", 1},
                      PageCase{"LineArt", "mode Gray\ndepth 1\n", 1}, PageCase{"Colour16", "mode Color\ndepth 16\n", 1},
                      PageCase{"ThreePass", "mode Color\nthree-pass true\n", 3},
                      PageCase{"HandScannerWithoutLineCount", "mode Gray\nhand-scanner true\n", 1}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
