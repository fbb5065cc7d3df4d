#pragma once
// A page of scanWithSettings and scanDocument as its picture file: the scanned DIB read as it lies
// (24-bit colour, or grey for grey and black-and-white pages), reduced to fit the page's box when
// one is asked for (aspect kept, never enlarged), then encoded as JPEG or PNG.
#include "modules/scan/DIB.h"

#include <cstdint>
#include <vector>

enum class PageFormat { Jpeg, Png };

struct PageEncodingOptions {
    PageFormat eFormat = PageFormat::Jpeg;
    int nQuality = 92;  // JPEG, 1 to 100
    int nMaxWidth = 0;  // 0: no limit
    int nMaxHeight = 0;
};

struct EncodedPage {
    std::vector<std::uint8_t> bytes;
    int nWidth = 0;  // of the picture, after any reduction
    int nHeight = 0;
    int nComponents = 0;  // 1 grey, 3 colour
    // The page as scanned, for its physical size.
    int nScannedWidth = 0;
    int nScannedHeight = 0;
};

// The size that fits nWidth x nHeight into the box (0: that side unlimited).
void FitIntoBox(int nWidth, int nHeight, int nMaxWidth, int nMaxHeight, int& nNewWidth, int& nNewHeight);

// False when the DIB holds no image or encoding fails.
bool EncodePage(const CDIB& dib, const PageEncodingOptions& options, EncodedPage& page);
