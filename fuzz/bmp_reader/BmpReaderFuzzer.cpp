// Reads arbitrary bytes as a BMP file and touches every pixel the image claims, so a view that
// reaches past the bytes shows up under AddressSanitizer.
#include "modules/scan/BmpReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CBgrImage image;
    if (!ReadBmp24(pData, nSize, image)) {
        if (image.IsValid()) std::abort();  // a refusal leaves no image
        return 0;
    }
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0) std::abort();
    unsigned nSum = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* pRow = image.GetRow(y);
        for (int x = 0; x < image.GetWidth() * 3; ++x) nSum += pRow[x];
    }
    volatile unsigned nSink = nSum;
    (void)nSink;
    return 0;
}
