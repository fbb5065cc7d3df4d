/*
 * Draws a synthetic scan page into memory as a packed DIB. A CLayout turns the page size into
 * rectangles once, then answers two questions: the colour of a pixel, and which rectangles a row
 * crosses. DrawTestPicture writes header, colour table and rows in that order, reducing each
 * colour to the requested depth. The overload returning a vector gets its size from
 * TestPictureBytes, which also rejects unsupported arguments, before calling the overload that
 * fills a buffer.
 */
#include "twain/TestPicture.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr TestPictureColour kBlack{0, 0, 0};
constexpr TestPictureColour kWhite{255, 255, 255};
// Colour bars in the usual order, bright to dark.
constexpr TestPictureColour kBars[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0},
};
constexpr TestPictureColour kMarkers[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

struct Rect {
    int x0, y0, x1, y1;  // half-open
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The page's layout, in top-down coordinates.
class CLayout {
public:
    CLayout(int w, int h, int nPage) : m_w(w), m_h(h), m_nPage(nPage)
    {
        // Sizes follow the shorter side, so the letter keeps its shape in portrait and landscape.
        // For 850 x 1100: border 4, margin m 34, letter height s 212, stroke k 42, so the stem
        // covers x 34 to 75 and y 34 to 245.
        int nShort = std::min(w, h);
        m_nBorder = std::max(1, nShort / 200);
        int m = std::max(1, nShort / 25);
        int s = std::max(5, nShort / 4);
        int k = std::max(1, s / 5);
        m_stem = {m, m, m + k, m + s};
        m_top = {m, m, m + s * 4 / 5, m + k};
        m_middle = {m, m + s * 2 / 5, m + s * 3 / 5, m + s * 2 / 5 + k};
        m_bars = {0, h * 35 / 100, w, h * 60 / 100};
        m_ramp = {0, h * 65 / 100, w, h * 80 / 100};
        int s2 = std::max(3, nShort / 6);
        m_marker = {w - m - s2, h - m - s2, w - m, h - m};
        // At divides by this width, so it must not reach 0.
        m_nPip = std::max(1, s2 / 4);
        m_pips = {m, h - m - m_nPip, w / 2, h - m};
    }

    // Which parts of the layout row y crosses: rows that cross the same ones look the same.
    unsigned RowKind(int y) const
    {
        // DrawTestPicture copies rows of equal kind, so every rectangle that At tests must be
        // listed here. At's colours may depend on y only through these tests; a part shaded
        // vertically would come out as repeated copies of its first row.
        const Rect* parts[] = {&m_stem, &m_top, &m_middle, &m_bars, &m_ramp, &m_marker, &m_pips};
        unsigned nKind = (y < m_nBorder || y >= m_h - m_nBorder) ? 1u : 0u;
        for (unsigned i = 0; i < sizeof(parts) / sizeof(parts[0]); ++i) {
            if (y >= parts[i]->y0 && y < parts[i]->y1) nKind |= 2u << i;
        }
        return nKind;
    }

    TestPictureColour At(int x, int y) const
    {
        // The order of the tests decides overlaps. On a landscape page 1000 high the ramp ends at
        // 800 and the marker starts at 794, so the ramp wins those six rows.
        if (x < m_nBorder || y < m_nBorder || x >= m_w - m_nBorder || y >= m_h - m_nBorder) {
            return kBlack;
        }
        if (m_stem.Holds(x, y) || m_top.Holds(x, y) || m_middle.Holds(x, y)) {
            return kBlack;
        }
        if (m_bars.Holds(x, y)) {
            return kBars[std::min(7, x * 8 / m_w)];
        }
        if (m_ramp.Holds(x, y)) {
            // Dividing by the width less one lets the last column reach 255; a width of 1 would
            // divide by zero.
            auto g = static_cast<std::uint8_t>(m_w > 1 ? x * 255 / (m_w - 1) : 0);
            return {g, g, g};
        }
        if (m_marker.Holds(x, y)) {
            return PageMarkerColour(m_nPage);
        }
        if (m_pips.Holds(x, y)) {
            // One square per page number, each followed by a gap of the same width.
            int nSlot = (x - m_pips.x0) / m_nPip;
            // Even slots are squares, odd ones gaps. The index counts from 0, so page 2 fills
            // slots 0, 2 and 4: three squares, as far as the strip's end at half the width allows.
            if (nSlot % 2 == 0 && nSlot / 2 <= m_nPage) {
                return kBlack;
            }
        }
        return kWhite;
    }

private:
    int m_w, m_h, m_nPage;
    int m_nBorder;
    Rect m_stem{}, m_top{}, m_middle{}, m_bars{}, m_ramp{}, m_marker{}, m_pips{};
    int m_nPip;
};

int Luminance(TestPictureColour c)
{
    // The weights add up to 1000, so white gives exactly 255 and a grey gives its own level.
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

// The 16-colour table: black, white, the six bar colours, then eight greys.
void FillSixteenColours(TestPictureColour table[16])
{
    table[0] = kBlack;
    table[1] = kWhite;
    for (int i = 1; i < 7; ++i) {
        table[i + 1] = kBars[i];
    }
    for (int k = 0; k < 8; ++k) {
        auto g = static_cast<std::uint8_t>(k * 255 / 7);
        table[8 + k] = {g, g, g};
    }
}

int NearestOfSixteen(TestPictureColour c, const TestPictureColour table[16])
{
    // Pure colours match exactly; anything else goes to the nearest grey by brightness. Grey 100
    // gives (700 + 127) / 255 = 3, entry 11, whose level is 109.
    for (int i = 0; i < 8; ++i) {
        if (table[i].r == c.r && table[i].g == c.g && table[i].b == c.b) {
            return i;
        }
    }
    return 8 + (Luminance(c) * 7 + 127) / 255;
}

void PutLE(std::uint8_t* p, std::uint32_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace

TestPictureColour PageMarkerColour(int nPageIndex)
{
    // The second modulo keeps a negative index in range: -1 gives 2, blue.
    return kMarkers[((nPageIndex % 3) + 3) % 3];
}

TestPictureColour TestPictureColourAt(int nWidth, int nHeight, int nPageIndex, int x, int y)
{
    return CLayout(nWidth, nHeight, nPageIndex).At(x, y);
}

int DibRowBytes(int nWidth, int nBitsPerPixel)
{
    // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, hence 32 bytes. The
    // product is formed in 64 bits so that it cannot overflow an int.
    return static_cast<int>(((static_cast<long long>(nWidth) * nBitsPerPixel + 31) / 32) * 4);
}

std::size_t TestPictureBytes(int nWidth, int nHeight, int nBitsPerPixel)
{
    if (nWidth <= 0 || nHeight <= 0 ||
        (nBitsPerPixel != 1 && nBitsPerPixel != 4 && nBitsPerPixel != 8 && nBitsPerPixel != 24)) {
        return 0;
    }
    const std::size_t nColours = nBitsPerPixel == 24 ? 0 : (std::size_t{1} << nBitsPerPixel);
    return 40 + 4 * nColours + static_cast<std::size_t>(DibRowBytes(nWidth, nBitsPerPixel)) * nHeight;
}

void DrawTestPicture(int nWidth, int nHeight, int nBitsPerPixel, int nPageIndex, int nDotsPerInch, std::uint8_t* pDib)
{
    // Nothing is checked here: the caller must have had a nonzero TestPictureBytes for the same
    // size and depth.
    const int nColours = nBitsPerPixel == 24 ? 0 : (1 << nBitsPerPixel);
    const int nRowBytes = DibRowBytes(nWidth, nBitsPerPixel);
    const std::size_t nHeader = 40 + 4 * static_cast<std::size_t>(nColours);

    std::uint8_t* h = pDib;
    // An inch is 0.0254 m, so 300 dots per inch become 11811 per metre.
    const auto nPelsPerMeter = static_cast<std::uint32_t>(nDotsPerInch * 10000 / 254);
    PutLE(h + 0, 40, 4);
    PutLE(h + 4, static_cast<std::uint32_t>(nWidth), 4);
    // A positive height declares bottom-up rows, matching the row addresses below.
    PutLE(h + 8, static_cast<std::uint32_t>(nHeight), 4);
    PutLE(h + 12, 1, 2);
    PutLE(h + 14, static_cast<std::uint32_t>(nBitsPerPixel), 2);
    PutLE(h + 16, 0, 4);  // uncompressed
    PutLE(h + 20, static_cast<std::uint32_t>(nRowBytes) * static_cast<std::uint32_t>(nHeight), 4);
    PutLE(h + 24, nPelsPerMeter, 4);
    PutLE(h + 28, nPelsPerMeter, 4);
    PutLE(h + 32, static_cast<std::uint32_t>(nColours), 4);
    PutLE(h + 36, 0, 4);

    TestPictureColour sixteen[16];
    FillSixteenColours(sixteen);
    std::uint8_t* pTable = h + 40;
    for (int i = 0; i < nColours; ++i) {
        TestPictureColour c{};
        if (nColours == 2) {
            c = i == 0 ? kBlack : kWhite;
        } else if (nColours == 16) {
            c = sixteen[i];
        } else {
            auto g = static_cast<std::uint8_t>(i);
            c = {g, g, g};
        }
        pTable[4 * i + 0] = c.b;
        pTable[4 * i + 1] = c.g;
        pTable[4 * i + 2] = c.r;
    }

    const CLayout layout(nWidth, nHeight, nPageIndex);
    std::uint8_t* pBits = h + nHeader;
    const std::uint8_t* pPrevious = nullptr;
    unsigned nPreviousKind = 0;
    for (int y = 0; y < nHeight; ++y) {
        // Rows are stored bottom-up: the top row of the page is the last in memory.
        std::uint8_t* row = pBits + static_cast<std::size_t>(nHeight - 1 - y) * nRowBytes;
        // The page is a few kinds of row: each kind is drawn once and then copied.
        const unsigned nKind = layout.RowKind(y);
        // Only the latest drawn row is compared, so a kind that returns further down is drawn
        // again.
        if (pPrevious != nullptr && nKind == nPreviousKind) {
            std::memcpy(row, pPrevious, static_cast<std::size_t>(nRowBytes));
            continue;
        }
        // The 4-bit and 1-bit cases OR pixels into their bytes, so these must start at zero; this
        // also clears the padding.
        std::memset(row, 0, static_cast<std::size_t>(nRowBytes));
        for (int x = 0; x < nWidth; ++x) {
            TestPictureColour c = layout.At(x, y);
            switch (nBitsPerPixel) {
            case 24:
                row[3 * x + 0] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
                break;
            case 8: row[x] = static_cast<std::uint8_t>(Luminance(c)); break;
            case 4: {
                auto n = static_cast<std::uint8_t>(NearestOfSixteen(c, sixteen));
                row[x / 2] |= (x % 2 == 0) ? static_cast<std::uint8_t>(n << 4) : n;
                break;
            }
            default:
                // A set bit is white, as in the two-entry table. Of the bars, white to green (149)
                // turn white, magenta (105) to black turn black.
                if (Luminance(c) >= 128) {
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
                break;
            }
        }
        pPrevious = row;
        nPreviousKind = nKind;
    }
}

std::vector<std::uint8_t> DrawTestPicture(int nWidth, int nHeight, int nBitsPerPixel, int nPageIndex, int nDotsPerInch)
{
    const std::size_t nBytes = TestPictureBytes(nWidth, nHeight, nBitsPerPixel);
    if (nBytes == 0) {
        return {};
    }
    std::vector<std::uint8_t> dib(nBytes, 0);
    DrawTestPicture(nWidth, nHeight, nBitsPerPixel, nPageIndex, nDotsPerInch, dib.data());
    return dib;
}
