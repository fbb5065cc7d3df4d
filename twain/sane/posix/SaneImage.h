#pragma once
// Turns the frames SANE delivers for one page into the packed, bottom-up DIB the TWAIN session
// receives: colour as 24 bits (blue, green, red), grey as 8 bits with a grey palette, line art
// as 1 bit (SANE's 1 is black, so palette entry 1 is black). Pure functions, no SANE headers:
// the helper copies SANE's parameters into SaneFrameParams. Every conversion goes row by row,
// one pass over the page; a frame whose rows already lie in their DIB rows (see
// twain/sane/posix/SaneDibWriter.h) is finished in place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// SANE's frame formats, with SANE's values.
enum class SaneFrameFormat : int { Gray = 0, Rgb = 1, Red = 2, Green = 3, Blue = 4 };

struct SaneFrameParams {
    int nFormat = 0;  // a SaneFrameFormat value
    bool bLastFrame = true;  // false while a three-pass scan has frames to come
    int nBytesPerLine = 0;  // the row stride of the data
    int nPixelsPerLine = 0;
    int nLines = -1;  // -1: SANE does not know before the end
    int nDepth = 8;  // bits per sample: 1, 8 or 16
};

struct SaneFrame {
    SaneFrameParams params;
    std::vector<std::uint8_t> data;  // rows of nBytesPerLine bytes, top row first
};

// What the page turned into, for the image information.
struct SanePageInfo {
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPerPixel = 0;  // 1, 8 or 24
    int nSamplesPerPixel = 0;
    int nBitsPerSample = 0;
    bool bColour = false;
    bool bLineArt = false;
};

// Bytes a frame of these parameters needs per line for its pixels (without padding); 0 when
// the format or depth is not one SANE defines.
std::int64_t SaneLineBytes(const SaneFrameParams& params);

// The number of lines a frame holds: its announced count, or (lines -1, or a short frame) the
// complete lines of its data.
int SaneFrameLines(const SaneFrame& frame);
// The same for a frame of which nDataBytes have arrived.
int SaneFrameLines(const SaneFrameParams& params, std::int64_t nDataBytes);

// False, with the reason, for parameters that make no image (its data is not looked at).
bool CheckSaneFrameParams(const SaneFrameParams& params, std::string& strError);

// The shape of a page's DIB.
struct SaneDibLayout {
    int nWidth = 0;
    int nHeight = 0;
    int nBitCount = 0;  // 1, 8 or 24
    std::int64_t nRowBytes = 0;  // rows padded to 4 bytes
    std::int64_t nRowsAt = 0;  // header and colour table come first
    std::int64_t GetSize() const { return nRowsAt + nRowBytes * nHeight; }
    // Row y of the picture counted from the top: the rows lie bottom-up.
    std::int64_t RowAt(int y) const { return nRowsAt + nRowBytes * (nHeight - 1 - y); }
};

// The DIB for a frame of these parameters with nLines lines; false, with the reason, when it
// would not fit the manager's 32-bit hand-over.
bool MakeSaneDibLayout(const SaneFrameParams& params, int nLines, SaneDibLayout& layout, std::string& strError);
// Writes the DIB's header and colour table (layout.nRowsAt bytes).
void WriteSaneDibHeader(const SaneDibLayout& layout, int nDotsPerInch, std::uint8_t* pDib);
SanePageInfo DescribeSaneDib(const SaneDibLayout& layout);
// Whether a single frame's rows can be received straight into its DIB rows and finished there:
// 8-bit grey or colour, or line art, with lines no longer than the DIB's.
bool CanFinishSaneRowsInPlace(const SaneFrameParams& params);
// Makes a DIB row that holds a row of such a frame as SANE sent it final: colour turned into
// blue, green, red, line art's unused bits and the row's padding cleared.
void FinishSaneRowInPlace(const SaneDibLayout& layout, std::uint8_t* pRow);

// Builds the DIB of one page from its frames: one Gray or Rgb frame, or the three frames Red,
// Green and Blue in any order. Samples of 16 bits (host byte order, as SANE sends them) keep
// their high byte. False, with the reason, for frames that make no image (no lines, a stride
// shorter than the pixels, mismatched three-pass frames, an unknown format or depth). The DIB
// goes into memory from allocate (null fails the build), or into dib.
bool BuildDibFromSaneFrames(const std::vector<SaneFrame>& frames, int nDotsPerInch,
                            const std::function<std::uint8_t*(std::size_t)>& allocate, SanePageInfo& info,
                            std::string& strError);
bool BuildDibFromSaneFrames(const std::vector<SaneFrame>& frames, int nDotsPerInch, std::vector<std::uint8_t>& dib,
                            SanePageInfo& info, std::string& strError);
