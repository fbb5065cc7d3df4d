#pragma once
// Turns the frames SANE delivers for one page into the packed, bottom-up DIB the TWAIN session
// receives: colour as 24 bits (blue, green, red), grey as 8 bits with a grey palette, line art
// as 1 bit (SANE's 1 is black, so palette entry 1 is black). Pure functions, no SANE headers:
// the helper copies SANE's parameters into SaneFrameParams.
#include <cstdint>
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

// Builds the DIB of one page from its frames: one Gray or Rgb frame, or the three frames Red,
// Green and Blue in any order. Samples of 16 bits (host byte order, as SANE sends them) keep
// their high byte. False, with the reason, for frames that make no image (no lines, a stride
// shorter than the pixels, mismatched three-pass frames, an unknown format or depth).
bool BuildDibFromSaneFrames(const std::vector<SaneFrame>& frames, int nDotsPerInch, std::vector<std::uint8_t>& dib,
                            SanePageInfo& info, std::string& strError);
