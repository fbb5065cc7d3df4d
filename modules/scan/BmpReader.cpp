/*
 * Turns the bytes of a BMP file into an image that views the pixels in place. Both headers are
 * copied out and checked, then the pixel range is measured against nLength, and only then is the
 * view set up. The choice of start row and stride hides the stored row order from the user of the
 * image.
 */
#include "modules/scan/BmpReader.h"

#include "platform/ui/BitmapTypes.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr std::uint64_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);

}  // namespace

bool ReadBmp24(const std::uint8_t* pBytes, std::size_t nLength, CBgrImage& image)
{
    image.Release();
    if (pBytes == nullptr || nLength < kFileHeaderSize + kInfoHeaderSize) return false;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    // Copied rather than cast, since pBytes may have any alignment.
    std::memcpy(&file, pBytes, sizeof file);
    std::memcpy(&info, pBytes + kFileHeaderSize, sizeof info);

    if (file.bfType != BMP_FILE_TYPE) return false;
    if (info.biSize < kInfoHeaderSize || kFileHeaderSize + info.biSize > nLength) return false;
    if (info.biBitCount != 24 || info.biCompression != BI_RGB) return false;
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == std::numeric_limits<std::int32_t>::min())
        return false;
    const bool bTopDown = info.biHeight < 0;
    const std::uint64_t nWidth = static_cast<std::uint64_t>(info.biWidth);
    const std::uint64_t nHeight = static_cast<std::uint64_t>(bTopDown ? -std::int64_t{info.biHeight} : info.biHeight);

    // The pixels start behind both headers; all arithmetic in 64 bits, where nothing can wrap.
    const std::uint64_t nOffset = file.bfOffBits;
    if (nOffset < kFileHeaderSize + info.biSize || nOffset > nLength) return false;
    // Rows are padded to 4 bytes: 10 pixels take 30 bytes, stored as 32, so two such rows need at
    // least 32 + 30 = 62.
    const std::uint64_t nRowBytes = (nWidth * 24 + 31) / 32 * 4;
    // The last row may come without its padding.
    const std::uint64_t nNeeded = nRowBytes * (nHeight - 1) + nWidth * 3;
    if (nNeeded > nLength - nOffset) return false;

    const std::uint8_t* pPixels = pBytes + nOffset;
    const auto nStride = static_cast<std::ptrdiff_t>(nRowBytes);
    if (bTopDown) {
        image.View(pPixels, info.biWidth, static_cast<int>(nHeight), nStride);
    } else {
        // The last stored row is the top one: with 3 rows of 32 bytes the view starts at 64 and
        // steps by -32.
        image.View(pPixels + nRowBytes * (nHeight - 1), info.biWidth, static_cast<int>(nHeight), -nStride);
    }
    return image.IsValid();
}
