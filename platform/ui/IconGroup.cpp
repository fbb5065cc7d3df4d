/*
 * Decodes icon bytes into RGBA images and picks one by width. LoadIconGroup finds the resource and
 * hands it to ParseIconFile, which walks the directory and gives each entry's slice to ParseEntry.
 * An entry that can't be decoded is passed over, so one good image is enough for success.
 */
#include "platform/ui/IconGroup.h"

#include "platform/Resources.h"

#include <cstdint>
#include <cstring>

namespace {
// Little-endian; the caller must have checked that at + 3 is inside b. The top byte is widened to
// unsigned before the shift, since 0x80 << 24 does not fit a signed int.
std::uint32_t Read32(std::string_view b, size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t Read16(std::string_view b, size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// One entry: a DIB of double height (colour rows, then the mask), 32 bits, uncompressed.
bool ParseEntry(std::string_view dib, IconImage& image)
{
    if (dib.size() < 40 || Read32(dib, 0) < 40) return false;
    const std::int32_t width = static_cast<std::int32_t>(Read32(dib, 4));
    const std::int32_t height2 = static_cast<std::int32_t>(Read32(dib, 8));
    if (Read16(dib, 14) != 32 || Read32(dib, 16) != 0) return false;
    // The stored height counts colour and mask rows, so a 32x32 icon says 64. The limits also keep
    // the pixel buffer to 4 MiB at most.
    if (width <= 0 || width > 1024 || height2 <= 0 || height2 % 2 != 0 || height2 / 2 > 1024) return false;
    const int height = height2 / 2;
    const size_t header = Read32(dib, 0);
    const size_t need = header + static_cast<size_t>(width) * height * 4;
    // Only the colour rows must be present, as the mask is never read: 32x32 with a 40-byte header
    // needs 40 + 4096 = 4136 bytes.
    if (dib.size() < need) return false;
    image.nWidth = width;
    image.nHeight = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, pixels as blue, green, red, alpha.
        const char* src = dib.data() + header + static_cast<size_t>(height - 1 - y) * width * 4;
        unsigned char* dst = image.rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            dst[x * 4 + 0] = static_cast<unsigned char>(src[x * 4 + 2]);
            dst[x * 4 + 1] = static_cast<unsigned char>(src[x * 4 + 1]);
            dst[x * 4 + 2] = static_cast<unsigned char>(src[x * 4 + 0]);
            dst[x * 4 + 3] = static_cast<unsigned char>(src[x * 4 + 3]);
        }
    }
    return true;
}
}  // namespace

bool ParseIconFile(std::string_view bytes, std::vector<IconImage>& images)
{
    images.clear();
    if (bytes.size() < 6 || Read16(bytes, 0) != 0 || Read16(bytes, 2) != 1) return false;
    const size_t count = Read16(bytes, 4);
    if (bytes.size() < 6 + count * 16) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 6 + i * 16;
        const size_t size = Read32(bytes, entry + 8);
        const size_t offset = Read32(bytes, entry + 12);
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (offset > bytes.size() || size > bytes.size() - offset) continue;
        IconImage image;
        if (ParseEntry(bytes.substr(offset, size), image)) {
            images.push_back(std::move(image));
        }
    }
    return !images.empty();
}

bool LoadIconGroup(unsigned nID, std::vector<IconImage>& images)
{
    std::string_view bytes;
    images.clear();
    return FindResourceBytes(RT_GROUP_ICON, nID, bytes) && ParseIconFile(bytes, images);
}

const IconImage* PickIconImage(const std::vector<IconImage>& images, int nSize)
{
    // Points into images, so the result lasts only while that vector is unchanged. With widths 16,
    // 32, 48, asking for 24 takes 16, then 32, and keeps it; asking for 64 ends at 48.
    const IconImage* pBest = nullptr;
    for (const auto& image : images) {
        if (image.nWidth >= nSize) {
            if (pBest == nullptr || pBest->nWidth < nSize || image.nWidth < pBest->nWidth) pBest = &image;
        } else if (pBest == nullptr || (pBest->nWidth < nSize && image.nWidth > pBest->nWidth)) {
            pBest = &image;
        }
    }
    return pBest;
}
