#include "modules/scan/ScanPageCollector.h"

#include "modules/scan/ScanAnswers.h"
#include "tests/modules/scan/ScanAnswerReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A grey page of noise, so its JPEG keeps most of its size.
void GreyPage(CDIB& dib, int nSize)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = nSize;
    header.biHeight = nSize;
    header.biPlanes = 1;
    header.biBitCount = 8;
    ASSERT_TRUE(dib.CreateFromHeader(header));
    for (int i = 0; i < 256; ++i)
        dib.GetPalette()[i] =
            RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0};
    std::uint32_t seed = 1;
    for (int y = 0; y < nSize; ++y) {
        for (int x = 0; x < nSize; ++x) {
            seed = seed * 1103515245u + 12345u;
            dib.GetRow(y)[x] = static_cast<unsigned char>(seed >> 24);
        }
    }
}

// The answer stops before the page that would take it past its bound, says so, and the pages it
// has make a whole document.
TEST(ScanPageCollectorTest, StopsBeforeThePageThatWouldPassTheAnswersBound)
{
    CDIB dib;
    GreyPage(dib, 200);
    EncodedPage one;
    ASSERT_TRUE(EncodePage(dib, {}, one));
    // Room for two pages' Base64 and the document around them, not for three.
    const std::size_t nBound = DocumentAnswerOverhead() + (2 * one.bytes.size() + 4096) * 4 / 3;
    CScanPageCollector collector({}, true, nBound);
    EXPECT_TRUE(collector.AddPage(dib, 100));
    EXPECT_TRUE(collector.AddPage(dib, 100));
    EXPECT_FALSE(collector.AddPage(dib, 100));
    EXPECT_FALSE(collector.AddPage(dib, 100)) << "nothing is taken once it stopped";
    const std::string answer = collector.TakeDocumentAnswer();
    EXPECT_LE(answer.size(), nBound);
    EXPECT_EQ(scananswer::Member(answer, "pages"), "2");
    EXPECT_EQ(scananswer::Member(answer, "stopped"), "sizeLimit");
    const std::string pdf = scananswer::Data(answer);
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Pages"), "2");
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Page size"), "144 x 144 pts");
}

}  // namespace
