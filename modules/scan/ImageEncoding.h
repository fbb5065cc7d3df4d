#pragma once
// The "scan" answer: the scanned page's BMP file reduced to fit the answer box and encoded as
// JPEG in Base64 text (lines of 76 characters joined by CR LF).
#include <cstddef>
#include <string>

// The box is 900 x 800 for landscape pages and 800 x 900 for the rest; a page is reduced with
// its aspect kept and never enlarged.
struct ResponseImageSize {
    bool bResample = false;  // false: the page keeps its size
    int nWidth = 0;
    int nHeight = 0;
    const char* pszTrace = "";  // the action-log trace entry for the decision
};
ResponseImageSize DecideResponseImageSize(int nWidth, int nHeight);

constexpr int RESPONSE_JPEG_QUALITY = 92;

// The empty text when the BMP cannot be read or resampling or JPEG encoding fails.
std::string EncodeImageForResponse(const unsigned char* pBmpBytes, std::size_t nLength);
