/*
 * Turns the frames of one scanned page into an uncompressed DIB of 1, 8 or 24 bits per pixel.
 * BuildDib leads: it passes each frame through CheckFrame, sorts three-pass frames by channel,
 * settles size and depth, lets StartDib write header and palette, and then fills the rows. The
 * checks have to come first, because the row loops read the frame data without testing bounds. On
 * failure the caller gets false, a reason in strError and an empty DIB.
 */
#pragma once
// The conversion of SANE frames into a DIB as the manager first did it, sample by sample: kept
// only as the reference the faster conversion must match byte for byte.
#include "twain/sane/posix/SaneImage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sanereference {

constexpr std::int64_t kInfoHeaderSize = 40;
// The manager hands images over in blocks with a 32-bit size.
constexpr std::int64_t kMaxDibBytes = 0x7FFFFFFF;

// Only packed colour has three samples per pixel; a red, green or blue frame of a three-pass scan
// carries one.
inline int Channels(const SaneFrameParams& params)
{
    return params.nFormat == static_cast<int>(SaneFrameFormat::Rgb) ? 3 : 1;
}

inline bool IsKnownFormat(int nFormat)
{
    return nFormat >= static_cast<int>(SaneFrameFormat::Gray) && nFormat <= static_cast<int>(SaneFrameFormat::Blue);
}

// The fewest bytes that can hold one line, rounded up: 10 pixels of 1-bit grey need 2 bytes, 10
// pixels of 8-bit RGB need 30. Returns 0 for a format or depth that is not supported.
inline std::int64_t LineBytes(const SaneFrameParams& params)
{
    if (!IsKnownFormat(params.nFormat) || (params.nDepth != 1 && params.nDepth != 8 && params.nDepth != 16)) {
        return 0;
    }
    // Widened to 64 bits before multiplying, so a very wide line cannot overflow an int.
    const std::int64_t nBits = std::int64_t{params.nPixelsPerLine} * Channels(params) * params.nDepth;
    return (nBits + 7) / 8;
}

// Counts only lines that are completely present. With 1050 bytes at 100 per line there are 10, and
// the last 50 bytes are ignored; an announced count of 8 lowers that to 8. A negative nLines means
// the height was not announced, so the data alone decides.
inline int FrameLines(const SaneFrame& frame)
{
    if (frame.params.nBytesPerLine <= 0) {
        return 0;
    }
    const std::int64_t nComplete = static_cast<std::int64_t>(frame.data.size()) / frame.params.nBytesPerLine;
    std::int64_t nLines = frame.params.nLines < 0 ? nComplete : std::min<std::int64_t>(frame.params.nLines, nComplete);
    return static_cast<int>(std::min<std::int64_t>(nLines, 0x7FFFFFFF));
}

// One sample scaled to 8 bits. Bit samples: 1 is high intensity (colour channels).
inline std::uint8_t Sample(const std::uint8_t* pRow, std::int64_t nIndex, int nDepth)
{
    switch (nDepth) {
    case 8: return pRow[nIndex];
    case 16: {
        std::uint16_t n = 0;
        // Copied because the row need not be aligned for 16-bit access. The sample is read in the
        // host's byte order and only its high byte is kept, so 0xABCD becomes 0xAB.
        std::memcpy(&n, pRow + 2 * nIndex, sizeof(n));
        return static_cast<std::uint8_t>(n >> 8);
    }
    // The most significant bit is the leftmost sample: index 10 is in byte 1, shifted down by 5.
    default: return ((pRow[nIndex >> 3] >> (7 - (nIndex & 7))) & 1) != 0 ? 0xFF : 0x00;
    }
}

// Writes byte by byte, so the header is little-endian on any host.
inline void Put16(std::uint8_t* p, std::uint32_t n)
{
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = static_cast<std::uint8_t>(n >> 8);
}

inline void Put32(std::uint8_t* p, std::uint32_t n)
{
    Put16(p, n & 0xFFFF);
    Put16(p + 2, n >> 16);
}

// Rounds each row up to a multiple of four bytes, as a DIB requires: 33 pixels at 1 bit take 8
// bytes, 5 pixels at 24 bits take 16.
inline std::int64_t DibRowBytes(std::int64_t nWidth, int nBitCount)
{
    return (nWidth * nBitCount + 31) / 32 * 4;
}

// Allocates the DIB and writes its header and palette; returns the offset of the pixel rows.
inline std::int64_t StartDib(std::vector<std::uint8_t>& dib, int nWidth, int nHeight, int nBitCount, int nDotsPerInch)
{
    const int nColours = nBitCount == 24 ? 0 : 1 << nBitCount;
    const std::int64_t nRowBytes = DibRowBytes(nWidth, nBitCount);
    const std::int64_t nOffset = kInfoHeaderSize + 4 * nColours;
    // The zero fill matters: it supplies the row padding, the unused fourth byte of the palette
    // entries and the black entry 1 of a line art palette.
    dib.assign(static_cast<std::size_t>(nOffset + nRowBytes * nHeight), 0);
    std::uint8_t* p = dib.data();
    // Dots per inch to pixels per metre, rounded to nearest by adding half the divisor: 300 gives
    // 3000127 / 254 = 11811.
    const auto nPelsPerMeter = static_cast<std::uint32_t>((std::int64_t{nDotsPerInch} * 10000 + 127) / 254);
    Put32(p, kInfoHeaderSize);
    Put32(p + 4, static_cast<std::uint32_t>(nWidth));
    Put32(p + 8, static_cast<std::uint32_t>(nHeight));  // positive: bottom-up
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<std::uint32_t>(nBitCount));
    Put32(p + 16, 0);  // BI_RGB
    Put32(p + 20, static_cast<std::uint32_t>(nRowBytes * nHeight));
    Put32(p + 24, nPelsPerMeter);
    Put32(p + 28, nPelsPerMeter);
    Put32(p + 32, static_cast<std::uint32_t>(nColours));
    Put32(p + 36, 0);
    std::uint8_t* pPalette = p + kInfoHeaderSize;
    if (nBitCount == 1) {
        // SANE line art: 0 is white, 1 is black.
        std::memset(pPalette, 0xFF, 3);
    } else if (nBitCount == 8) {
        // Entry i is grey i, so 8-bit samples can be stored directly as palette indices.
        for (int i = 0; i < 256; ++i) {
            std::memset(pPalette + 4 * i, i, 3);
        }
    }
    return nOffset;
}

// Format and depth are tested before LineBytes is used, because its 0 for unsupported values would
// let any line length pass. A frame that passes holds at least one complete line, and its lines
// are long enough for their pixels.
inline bool CheckFrame(const SaneFrame& frame, std::string& strError)
{
    const SaneFrameParams& params = frame.params;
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
    if (params.nBytesPerLine < LineBytes(params)) {
        strError = "bytes per line " + std::to_string(params.nBytesPerLine) + " are too few for " +
                   std::to_string(params.nPixelsPerLine) + " pixels";
        return false;
    }
    if (FrameLines(frame) <= 0) {
        strError = "the image has no lines";
        return false;
    }
    return true;
}

inline bool BuildDib(const std::vector<SaneFrame>& frames, int nDotsPerInch, std::vector<std::uint8_t>& dib,
                     SanePageInfo& info, std::string& strError)
{
    dib.clear();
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
            // Red becomes 0, green 1 and blue 2. Any other index is not a colour plane, and a
            // filled slot means the colour came twice.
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
        // Repeats were refused in the loop, so three frames here mean that all three planes are
        // set.
        if (frames.size() != 3) {
            strError = "a three-pass page needs its red, green and blue frames";
            return false;
        }
    }

    const int nWidth = first.params.nPixelsPerLine;
    const int nDepth = first.params.nDepth;
    int nHeight = FrameLines(first);
    for (const SaneFrame& frame : frames) {
        // The shortest frame sets the height, so every plane has data for every row that is
        // written.
        nHeight = std::min(nHeight, FrameLines(frame));
    }
    const bool bGrey = nFormat == static_cast<int>(SaneFrameFormat::Gray);
    // Only 1-bit grey stays at 1 bit. Grey of 8 or 16 bits becomes 8, and colour becomes 24
    // whatever its depth.
    const int nBitCount = bGrey ? (nDepth == 1 ? 1 : 8) : 24;
    const std::int64_t nRowBytes = DibRowBytes(nWidth, nBitCount);
    // 1024 is the largest palette, 256 entries of 4 bytes, so the limit holds for every depth.
    if (nRowBytes * nHeight + kInfoHeaderSize + 1024 > kMaxDibBytes) {
        strError = "the image is too large (" + std::to_string(nWidth) + " x " + std::to_string(nHeight) + ")";
        return false;
    }

    const std::int64_t nOffset = StartDib(dib, nWidth, nHeight, nBitCount, nDotsPerInch);
    for (int y = 0; y < nHeight; ++y) {
        // DIB rows run bottom-up.
        std::uint8_t* pOut = dib.data() + nOffset + nRowBytes * (nHeight - 1 - y);
        if (nBitCount == 1) {
            const std::uint8_t* pIn = first.data.data() + std::int64_t{first.params.nBytesPerLine} * y;
            const int nBytes = (nWidth + 7) / 8;
            // Bits are copied without inverting, since the palette already gives them SANE's
            // meaning. Only the bytes that hold pixels are taken; a scanned line may be longer.
            std::memcpy(pOut, pIn, static_cast<std::size_t>(nBytes));
            if (nWidth % 8 != 0) {
                // For a width of 10 the mask is 0xC0, which keeps the two pixels in the second
                // byte and clears the six bits after them.
                pOut[nBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - nWidth % 8));  // padding stays white
            }
        } else if (nBitCount == 8) {
            const std::uint8_t* pIn = first.data.data() + std::int64_t{first.params.nBytesPerLine} * y;
            for (int x = 0; x < nWidth; ++x) {
                pOut[x] = Sample(pIn, x, nDepth);
            }
        } else if (bSingle) {
            const std::uint8_t* pIn = first.data.data() + std::int64_t{first.params.nBytesPerLine} * y;
            for (int x = 0; x < nWidth; ++x) {
                // Samples arrive as red, green, blue, but a DIB pixel is stored as blue, green,
                // red.
                const std::int64_t i = std::int64_t{x} * 3;
                pOut[3 * x] = Sample(pIn, i + 2, nDepth);
                pOut[3 * x + 1] = Sample(pIn, i + 1, nDepth);
                pOut[3 * x + 2] = Sample(pIn, i, nDepth);
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                const SaneFrame& plane = *planes[c];
                // Each plane is stepped by its own line length, since only width and depth are
                // required to match.
                const std::uint8_t* pIn = plane.data.data() + std::int64_t{plane.params.nBytesPerLine} * y;
                for (int x = 0; x < nWidth; ++x) {
                    // Red, plane 0, goes to byte 2 of the pixel and blue, plane 2, to byte 0.
                    pOut[3 * x + (2 - c)] = Sample(pIn, x, nDepth);
                }
            }
        }
    }
    info.nWidth = nWidth;
    info.nHeight = nHeight;
    info.nBitsPerPixel = nBitCount;
    info.bColour = nBitCount == 24;
    info.bLineArt = nBitCount == 1;
    info.nSamplesPerPixel = info.bColour ? 3 : 1;
    // Describes the finished DIB and not the scan, so 16-bit input is reported as 8.
    info.nBitsPerSample = nBitCount == 24 ? 8 : nBitCount;
    return true;
}

}  // namespace sanereference
