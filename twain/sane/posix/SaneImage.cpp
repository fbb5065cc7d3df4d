/*
 * Checks the frames of a scanned page, works out the shape of the matching DIB, and fills in its
 * header, colour table and rows. There are two routes to a finished row. BuildDibFromSaneFrames
 * takes complete frames and converts or copies each row into memory from its allocator, while a
 * caller that receives rows straight into a DIB asks CanFinishSaneRowsInPlace first and then calls
 * FinishSaneRowInPlace on each row. Both rely on a layout from MakeSaneDibLayout, which sets the
 * row stride and where the rows begin. Apart from a cached processor check, nothing is kept
 * between calls.
 */
#include "twain/sane/posix/SaneImage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kInfoHeaderSize = 40;
// The manager hands images over in blocks with a 32-bit size.
constexpr std::int64_t kMaxDibBytes = 0x7FFFFFFF;

// A three-pass frame carries one colour, so it counts as one channel here even though its page
// becomes a 24-bit DIB.
int Channels(const SaneFrameParams& params)
{
    return params.nFormat == static_cast<int>(SaneFrameFormat::Rgb) ? 3 : 1;
}

// A range check is enough because the format values run without a gap from Gray (0) to Blue (4).
bool IsKnownFormat(int nFormat)
{
    return nFormat >= static_cast<int>(SaneFrameFormat::Gray) && nFormat <= static_cast<int>(SaneFrameFormat::Blue);
}

void Put16(std::uint8_t* p, std::uint32_t n)
{
    // Writing byte by byte gives the little-endian order a DIB needs on any host.
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = static_cast<std::uint8_t>(n >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t n)
{
    Put16(p, n & 0xFFFF);
    Put16(p + 2, n >> 16);
}

// The high byte of 16-bit sample i (host byte order).
std::uint8_t High(const std::uint8_t* pRow, std::int64_t i)
{
    std::uint16_t n;
    // Copied rather than read through a cast pointer, since a row need not be aligned for 16-bit
    // access. A sample of 0xABCD yields 0xAB.
    std::memcpy(&n, pRow + 2 * i, sizeof(n));
    return static_cast<std::uint8_t>(n >> 8);
}

// Bit sample i: 1 is full intensity (colour channels).
std::uint8_t Bit(const std::uint8_t* pRow, std::int64_t i)
{
    // The leftmost pixel is the highest bit: sample 10 is in byte 1, shifted down by 5.
    return ((pRow[i >> 3] >> (7 - (i & 7))) & 1) != 0 ? 0xFF : 0x00;
}

// One colour row from one packed frame row.
void ConvertRgbRow(const std::uint8_t* pIn, int nWidth, int nDepth, std::uint8_t* pOut)
{
    if (nDepth == 16) {
        for (std::int64_t x = 0; x < nWidth; ++x) {
            // The output is blue, green, red, so the third input sample of a pixel goes first.
            pOut[3 * x] = High(pIn, 3 * x + 2);
            pOut[3 * x + 1] = High(pIn, 3 * x + 1);
            pOut[3 * x + 2] = High(pIn, 3 * x);
        }
    } else {
        for (std::int64_t x = 0; x < nWidth; ++x) {
            pOut[3 * x] = Bit(pIn, 3 * x + 2);
            pOut[3 * x + 1] = Bit(pIn, 3 * x + 1);
            pOut[3 * x + 2] = Bit(pIn, 3 * x);
        }
    }
}

// One channel (0 red, 1 green, 2 blue) of a colour row from one three-pass frame row.
void ConvertPlaneRow(const std::uint8_t* pIn, int nWidth, int nDepth, int nChannel, std::uint8_t* pOut)
{
    // Red lands at offset 2, green at 1 and blue at 0 of each pixel. The other two bytes are left
    // alone, so the three planes can be written in any order.
    std::uint8_t* p = pOut + (2 - nChannel);
    switch (nDepth) {
    case 8:
        for (std::int64_t x = 0; x < nWidth; ++x) p[3 * x] = pIn[x];
        break;
    case 16:
        for (std::int64_t x = 0; x < nWidth; ++x) p[3 * x] = High(pIn, x);
        break;
    default:
        for (std::int64_t x = 0; x < nWidth; ++x) p[3 * x] = Bit(pIn, x);
        break;
    }
}

// Red, green, blue to blue, green, red in place, byte by byte.
void SwapRedBlue(std::uint8_t* p, std::int64_t nBytes)
{
    // nBytes must be a multiple of 3, or the last swap would reach past the end.
    for (std::uint8_t* pEnd = p + nBytes; p < pEnd; p += 3) {
        std::swap(p[0], p[2]);
    }
}

// The same 16 bytes at a time, with SSSE3's byte shuffle (vector extensions of GCC and clang,
// chosen at run time). Output bytes [o, o + 16) come from [o - 2, o + 18), taken from the two
// loads at o - 8 and o + 8; the pattern repeats every 48 bytes (16 pixels), in three steps. Each
// step loads the next step's bytes before its own store, so every byte is read before it is
// overwritten.
using VecU8 = std::uint8_t __attribute__((vector_size(16)));

__attribute__((target("ssse3"))) void SwapRedBlueShuffled(std::uint8_t* p, std::int64_t nBytes)
{
    // The last step reads up to 24 bytes beyond nEnd, hence the 24 held back. A row of 7200 bytes
    // gives nEnd = 7152 and leaves 48 bytes for the plain loop. Rows under 120 bytes (40 pixels)
    // give at most 48 and are swapped plainly as a whole.
    const std::int64_t nEnd = (nBytes - 24) / 48 * 48;  // the loads stay inside the row
    if (nEnd <= 48) {
        SwapRedBlue(p, nBytes);
        return;
    }
    VecU8 low, high;
    // These are the loads for the first step, at o = 48. They must come before the plain swap of
    // the first 48 bytes, which overwrites bytes 40 to 47.
    std::memcpy(&low, p + 40, 16);
    std::memcpy(&high, p + 56, 16);
    SwapRedBlue(p, 48);
    // Output byte i takes source byte 3 * (i / 3) + 2 - i % 3, counted here from o - 8.
    auto step = [&](std::int64_t o, const VecU8& out) {
        VecU8 nextLow, nextHigh;
        // The next step's low half overlaps the 16 bytes stored below by 8, so these loads must
        // stay ahead of the store.
        std::memcpy(&nextLow, p + o + 8, 16);
        std::memcpy(&nextHigh, p + o + 24, 16);
        std::memcpy(p + o, &out, 16);
        low = nextLow;
        high = nextHigh;
    };
    for (std::int64_t o = 48; o < nEnd; o += 48) {
        // Indexes 0 to 15 pick from low and 16 to 31 from high. At o = 48 low starts at byte 40,
        // so index 10 is byte 50, the blue of pixel 16, which moves to byte 48.
        step(o, __builtin_shufflevector(low, high, 10, 9, 8, 13, 12, 11, 16, 15, 14, 19, 18, 17, 22, 21, 20, 25));
        step(o + 16, __builtin_shufflevector(low, high, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16, 21, 20, 19, 24, 23));
        step(o + 32, __builtin_shufflevector(low, high, 6, 11, 10, 9, 14, 13, 12, 17, 16, 15, 20, 19, 18, 23, 22, 21));
    }
    // nEnd is a multiple of 48 and so falls between pixels; the bytes from there on are still in
    // their original order.
    SwapRedBlue(p + nEnd, nBytes - nEnd);
}

bool HasShuffle()
{
    // The processor is asked once. SwapRedBlueShuffled may run only when this is true, because it
    // is compiled for SSSE3 whatever the rest of the build targets.
    static const bool bHas = __builtin_cpu_supports("ssse3");
    return bHas;
}

bool CheckFrame(const SaneFrame& frame, std::string& strError)
{
    if (!CheckSaneFrameParams(frame.params, strError)) {
        return false;
    }
    // Catches an announced count of 0 as well as data shorter than one line. The parameters are
    // checked first, so the stride is known to be positive here.
    if (SaneFrameLines(frame) <= 0) {
        strError = "the image has no lines";
        return false;
    }
    return true;
}

}  // namespace

std::int64_t SaneLineBytes(const SaneFrameParams& params)
{
    if (!IsKnownFormat(params.nFormat) || (params.nDepth != 1 && params.nDepth != 8 && params.nDepth != 16)) {
        return 0;
    }
    // Widened to 64 bits before multiplying, then rounded up to whole bytes: 2550 pixels of line
    // art need 319 bytes.
    const std::int64_t nBits = std::int64_t{params.nPixelsPerLine} * Channels(params) * params.nDepth;
    return (nBits + 7) / 8;
}

int SaneFrameLines(const SaneFrameParams& params, std::int64_t nDataBytes)
{
    if (params.nBytesPerLine <= 0) {
        return 0;
    }
    // An incomplete last line is dropped. With a stride of 300, 29950 bytes hold 99 lines even if
    // 100 were announced.
    const std::int64_t nComplete = nDataBytes / params.nBytesPerLine;
    std::int64_t nLines = params.nLines < 0 ? nComplete : std::min<std::int64_t>(params.nLines, nComplete);
    return static_cast<int>(std::min<std::int64_t>(nLines, 0x7FFFFFFF));
}

int SaneFrameLines(const SaneFrame& frame)
{
    return SaneFrameLines(frame.params, static_cast<std::int64_t>(frame.data.size()));
}

bool CheckSaneFrameParams(const SaneFrameParams& params, std::string& strError)
{
    if (!IsKnownFormat(params.nFormat)) {
        strError = "unknown frame format " + std::to_string(params.nFormat);
        return false;
    }
    if (params.nDepth != 1 && params.nDepth != 8 && params.nDepth != 16) {
        strError = "unsupported depth " + std::to_string(params.nDepth);
        return false;
    }
    if (params.nPixelsPerLine <= 0) {
        strError = "no pixels per line";
        return false;
    }
    // Format and depth must have passed by now: for unknown ones SaneLineBytes returns 0, and this
    // test would let them through. With at least one pixel it also forces a positive stride.
    if (params.nBytesPerLine < SaneLineBytes(params)) {
        strError = "bytes per line " + std::to_string(params.nBytesPerLine) + " are too few for " +
                   std::to_string(params.nPixelsPerLine) + " pixels";
        return false;
    }
    return true;
}

bool MakeSaneDibLayout(const SaneFrameParams& params, int nLines, SaneDibLayout& layout, std::string& strError)
{
    const bool bGrey = params.nFormat == static_cast<int>(SaneFrameFormat::Gray);
    layout.nWidth = params.nPixelsPerLine;
    layout.nHeight = nLines;
    // Only one-bit grey stays at one bit. Grey of 16 bits shrinks to 8, and colour of any depth,
    // packed or three-pass, becomes 24.
    layout.nBitCount = bGrey ? (params.nDepth == 1 ? 1 : 8) : 24;
    // Rounds up to whole 32-bit words: 2550 colour pixels take 7650 bytes, padded to 7652.
    layout.nRowBytes = (std::int64_t{layout.nWidth} * layout.nBitCount + 31) / 32 * 4;
    // The colour table has 4 bytes per entry, so rows start at 48 for line art, 1064 for grey and
    // 40 for colour.
    layout.nRowsAt = kInfoHeaderSize + (layout.nBitCount == 24 ? 0 : 4 << layout.nBitCount);
    // 1024 is the size of the largest colour table (grey), so the limit holds for every bit count.
    // The layout is already filled in when this fails.
    if (layout.nRowBytes * nLines + kInfoHeaderSize + 1024 > kMaxDibBytes) {
        strError = "the image is too large (" + std::to_string(layout.nWidth) + " x " + std::to_string(nLines) + ")";
        return false;
    }
    return true;
}

void WriteSaneDibHeader(const SaneDibLayout& layout, int nDotsPerInch, std::uint8_t* p)
{
    const int nColours = layout.nBitCount == 24 ? 0 : 1 << layout.nBitCount;
    // An inch is 0.0254 m, so this is dpi / 0.0254 rounded to nearest: 300 dpi gives 11811. An
    // unknown resolution of 0 stays 0.
    const auto nPelsPerMeter = static_cast<std::uint32_t>((std::int64_t{nDotsPerInch} * 10000 + 127) / 254);
    // Also leaves the fourth byte of each palette entry at 0, and entry 1 of a line art palette
    // black.
    std::memset(p, 0, static_cast<std::size_t>(layout.nRowsAt));
    Put32(p, kInfoHeaderSize);
    Put32(p + 4, static_cast<std::uint32_t>(layout.nWidth));
    Put32(p + 8, static_cast<std::uint32_t>(layout.nHeight));  // positive: bottom-up
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<std::uint32_t>(layout.nBitCount));
    Put32(p + 16, 0);  // BI_RGB
    Put32(p + 20, static_cast<std::uint32_t>(layout.nRowBytes * layout.nHeight));
    Put32(p + 24, nPelsPerMeter);
    Put32(p + 28, nPelsPerMeter);
    Put32(p + 32, static_cast<std::uint32_t>(nColours));
    Put32(p + 36, 0);
    std::uint8_t* pPalette = p + kInfoHeaderSize;
    if (layout.nBitCount == 1) {
        // SANE line art: 0 is white, 1 is black.
        std::memset(pPalette, 0xFF, 3);
    } else if (layout.nBitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            std::memset(pPalette + 4 * i, i, 3);
        }
    }
}

SanePageInfo DescribeSaneDib(const SaneDibLayout& layout)
{
    SanePageInfo info;
    info.nWidth = layout.nWidth;
    info.nHeight = layout.nHeight;
    info.nBitsPerPixel = layout.nBitCount;
    info.bColour = layout.nBitCount == 24;
    info.bLineArt = layout.nBitCount == 1;
    info.nSamplesPerPixel = info.bColour ? 3 : 1;
    info.nBitsPerSample = layout.nBitCount == 24 ? 8 : layout.nBitCount;
    return info;
}

bool CanFinishSaneRowsInPlace(const SaneFrameParams& params)
{
    const bool bGrey = params.nFormat == static_cast<int>(SaneFrameFormat::Gray);
    const bool bRgb = params.nFormat == static_cast<int>(SaneFrameFormat::Rgb);
    // The other kinds need more than a fix within the row: 16-bit samples shrink, one-bit colour
    // grows to whole bytes, and three-pass frames have to be interleaved.
    if (!params.bLastFrame || !(params.nDepth == 8 || (bGrey && params.nDepth == 1)) || !(bGrey || bRgb)) {
        return false;
    }
    SaneDibLayout layout;
    std::string strIgnored;
    // One line is enough to learn the row size. A longer stride would spill into the neighbouring
    // DIB row: 2550 grey pixels have rows of 2552 bytes, so a stride of 2560 is refused.
    return MakeSaneDibLayout(params, 1, layout, strIgnored) && params.nBytesPerLine <= layout.nRowBytes;
}

// Call it once per row: a second call on a colour row would swap red and blue back.
void FinishSaneRowInPlace(const SaneDibLayout& layout, std::uint8_t* pRow)
{
    std::int64_t nPixelBytes = 0;
    switch (layout.nBitCount) {
    case 24:
        nPixelBytes = std::int64_t{layout.nWidth} * 3;
        if (HasShuffle()) {
            SwapRedBlueShuffled(pRow, nPixelBytes);
        } else {
            SwapRedBlue(pRow, nPixelBytes);
        }
        break;
    case 8: nPixelBytes = layout.nWidth; break;
    default:
        nPixelBytes = (std::int64_t{layout.nWidth} + 7) / 8;
        if (layout.nWidth % 8 != 0) {
            // For a width of 2550 the last byte holds 6 pixels, and the mask 0xFC clears the other
            // 2 bits.
            pRow[nPixelBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - layout.nWidth % 8));  // padding stays white
        }
        break;
    }
    // Also wipes any filler bytes the device sent after the pixels.
    std::memset(pRow + nPixelBytes, 0, static_cast<std::size_t>(layout.nRowBytes - nPixelBytes));
}

bool BuildDibFromSaneFrames(const std::vector<SaneFrame>& frames, int nDotsPerInch,
                            const std::function<std::uint8_t*(std::size_t)>& allocate, SanePageInfo& info,
                            std::string& strError)
{
    // Reset first, so a failed build leaves an empty description.
    info = SanePageInfo{};
    if (frames.empty()) {
        strError = "no frame";
        return false;
    }
    for (const SaneFrame& frame : frames) {
        if (!CheckFrame(frame, strError)) {
            return false;
        }
    }
    // Which frame holds which channel (red, green, blue); one frame for grey and packed colour.
    const SaneFrame* planes[3] = {nullptr, nullptr, nullptr};
    const SaneFrame& first = frames.front();
    const int nFormat = first.params.nFormat;
    const bool bSingle =
        nFormat == static_cast<int>(SaneFrameFormat::Gray) || nFormat == static_cast<int>(SaneFrameFormat::Rgb);
    if (bSingle) {
        if (frames.size() != 1) {
            strError = "a single-frame format arrived with other frames";
            return false;
        }
    } else {
        for (const SaneFrame& frame : frames) {
            // Gray and Rgb give a negative plane here, so a page that starts with a three-pass
            // frame cannot mix in either.
            int nPlane = frame.params.nFormat - static_cast<int>(SaneFrameFormat::Red);
            if (nPlane < 0 || nPlane > 2 || planes[nPlane] != nullptr) {
                strError = "three-pass frames must be red, green and blue, once each";
                return false;
            }
            if (frame.params.nPixelsPerLine != first.params.nPixelsPerLine ||
                frame.params.nDepth != first.params.nDepth) {
                strError = "three-pass frames differ in width or depth";
                return false;
            }
            planes[nPlane] = &frame;
        }
        // Each frame so far took a different plane, so a count of 3 means that all three pointers
        // are set.
        if (frames.size() != 3) {
            strError = "a three-pass page needs its red, green and blue frames";
            return false;
        }
    }

    // Passes may end at different lines; the shortest decides, so no plane is read past its data.
    // Frames of 100, 100 and 98 lines make 98 rows.
    int nHeight = SaneFrameLines(first);
    for (const SaneFrame& frame : frames) {
        nHeight = std::min(nHeight, SaneFrameLines(frame));
    }
    SaneDibLayout layout;
    if (!MakeSaneDibLayout(first.params, nHeight, layout, strError)) {
        return false;
    }
    // Called at most once, after all the checks on the frames. The memory need not be zeroed: the
    // header, colour table and every row with its padding are written below.
    std::uint8_t* pDib = allocate(static_cast<std::size_t>(layout.GetSize()));
    if (pDib == nullptr) {
        strError = "no memory for the image";
        return false;
    }
    WriteSaneDibHeader(layout, nDotsPerInch, pDib);
    const int nWidth = layout.nWidth;
    const int nDepth = first.params.nDepth;
    const std::int64_t nPixelBytes = (std::int64_t{nWidth} * layout.nBitCount + 7) / 8;
    for (int y = 0; y < nHeight; ++y) {
        std::uint8_t* pOut = pDib + layout.RowAt(y);
        if (!bSingle) {
            for (int c = 0; c < 3; ++c) {
                const SaneFrame& plane = *planes[c];
                // Each plane is read with its own stride, since only width and depth have to agree
                // between the passes.
                ConvertPlaneRow(plane.data.data() + std::int64_t{plane.params.nBytesPerLine} * y, nWidth, nDepth, c,
                                pOut);
            }
            std::memset(pOut + nPixelBytes, 0, static_cast<std::size_t>(layout.nRowBytes - nPixelBytes));
            continue;
        }
        const std::uint8_t* pIn = first.data.data() + std::int64_t{first.params.nBytesPerLine} * y;
        if (nDepth == 8 || layout.nBitCount == 1) {
            // Already the DIB's samples, in SANE's channel order: copied, then finished in place.
            std::memcpy(pOut, pIn, static_cast<std::size_t>(nPixelBytes));
            // What remains for the branches below is 16-bit grey, then packed colour of 16 bits or
            // 1 bit.
            FinishSaneRowInPlace(layout, pOut);
        } else if (layout.nBitCount == 8) {
            for (std::int64_t x = 0; x < nWidth; ++x) pOut[x] = High(pIn, x);
            std::memset(pOut + nPixelBytes, 0, static_cast<std::size_t>(layout.nRowBytes - nPixelBytes));
        } else {
            ConvertRgbRow(pIn, nWidth, nDepth, pOut);
            std::memset(pOut + nPixelBytes, 0, static_cast<std::size_t>(layout.nRowBytes - nPixelBytes));
        }
    }
    info = DescribeSaneDib(layout);
    return true;
}

bool BuildDibFromSaneFrames(const std::vector<SaneFrame>& frames, int nDotsPerInch, std::vector<std::uint8_t>& dib,
                            SanePageInfo& info, std::string& strError)
{
    dib.clear();
    const bool bBuilt = BuildDibFromSaneFrames(
        frames, nDotsPerInch,
        [&dib](std::size_t nBytes) {
            // The pointer stays good for the whole build because the vector is not resized again
            // before it ends.
            dib.resize(nBytes);
            return dib.data();
        },
        info, strError);
    if (!bBuilt) {
        dib.clear();
    }
    return bBuilt;
}
