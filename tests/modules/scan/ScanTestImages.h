#pragma once
// Test pictures for the scan image tests: 24-bit BMP files of a known pattern and a JPEG reader.
#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

// Blue, green and red of pixel (x, y) counted from the top: a smooth, deterministic pattern.
inline void PatternPixel(int x, int y, std::uint8_t bgr[3])
{
    bgr[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
    bgr[1] = static_cast<std::uint8_t>((x + y * 5) & 0xFF);
    bgr[2] = static_cast<std::uint8_t>((x * y) & 0xFF);
}

// A complete bottom-up 24-bit BMP file of the pattern.
std::vector<std::uint8_t> MakeBmp24(int nWidth, int nHeight);

struct DecodedJpeg {
    bool bOk = false;
    int nWidth = 0;
    int nHeight = 0;
    int nComponents = 0;
    std::vector<std::uint8_t> pixels;  // RGB, top-down
};
DecodedJpeg DecodeJpeg(const std::uint8_t* pData, std::size_t nLength);

}  // namespace scantest
