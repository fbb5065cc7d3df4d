/*
 * Holds an image as one packed block: a 40-byte info header, a full colour table and bottom-up
 * rows, with a separate array of row pointers that counts from the top. CreateFromHeader sizes and
 * allocates the block and AttachBlock points the members into it; blank, loaded and copied images
 * all pass through both. The Take methods hand a block over instead of copying it, and leave their
 * source without it. Because the block matches the layout of a BMP file after its file header,
 * writing a file only means putting that header in front.
 */
#include "modules/scan/DIB.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::int64_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr std::int64_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
// The BMP file built from the block records its length in 32 bits.
constexpr std::int64_t kMaxImageSize = std::numeric_limits<std::int32_t>::max() - kFileHeaderSize;
// TakeFileImage relies on this room to add the file header without moving the pixels.
static_assert(kFileHeaderSize <= static_cast<std::int64_t>(kPageHeadroom), "the file header fits before the block");

bool IsSupportedBitCount(int nBitCount)
{
    return nBitCount == 1 || nBitCount == 4 || nBitCount == 8 || nBitCount == 24;
}

// Written byte by byte, so neither the machine's byte order nor the alignment of p matters; the
// file header has 32-bit fields at offsets 2 and 10.
void PutLe16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The BITMAPFILEHEADER of a file nLength bytes long whose image has nColors table entries.
void WriteFileHeader(unsigned char* p, std::int64_t nLength, int nColors)
{
    PutLe16(p, BMP_FILE_TYPE);
    PutLe32(p + 2, static_cast<std::uint32_t>(nLength));
    PutLe16(p + 6, 0);
    PutLe16(p + 8, 0);
    // Offset of the pixels from the start of the file: 14 + 40 = 54 for 24 bits, 14 + 40 + 4 * 256
    // = 1078 for 8 bits.
    PutLe32(p + 10, static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize + 4 * nColors));
}

}  // namespace

CDIB::~CDIB()
{
    // The row pointer array is a raw allocation, which m_block would not free.
    Release();
}

// The result 0 means no colour table, for 24 bits as well as for unsupported counts, so it cannot
// stand in for IsSupportedBitCount.
int CDIB::DibColorCount(int nBitCount)
{
    switch (nBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Rounds a row up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, which take 8 units or
// 32 bytes. The 64-bit width keeps the product from overflowing for any 32-bit width.
std::int64_t CDIB::DibRowBytes(std::int64_t nWidth, int nBitCount)
{
    return (nWidth * nBitCount + 31) / 32 * 4;
}

std::int64_t CDIB::GetImageSize() const
{
    if (m_pBlock == nullptr) return 0;
    // Header, table and padded rows: 10 x 2 pixels at 24 bits give 40 + 0 + 2 * 32 = 104 bytes.
    return kInfoHeaderSize + 4 * GetColorCount() + std::int64_t{m_nRowBytes} * m_nHeight;
}

void CDIB::Release()
{
    m_block.reset();
    delete[] m_ppRows;
    m_pBlock = nullptr;
    m_ppRows = nullptr;
    m_pBits = nullptr;
    m_pInfo = nullptr;
    m_pPalette = nullptr;
    m_nHeight = m_nWidth = m_nRowBytes = m_nBitCount = 0;
}

// Leaves the colour table and the rows for the caller to fill. The header must not lie in this
// object's own block, which is released before the header is read.
bool CDIB::CreateFromHeader(const BITMAPINFOHEADER& header)
{
    Release();
    const int nBitCount = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight <= 0 || !IsSupportedBitCount(nBitCount)) return false;
    const std::int64_t nRowBytes = DibRowBytes(header.biWidth, nBitCount);
    const int nColors = DibColorCount(nBitCount);
    const std::int64_t nFixed = kInfoHeaderSize + 4 * nColors;
    // Divided first: the widest rows times the tallest height do not fit 64 bits.
    if (header.biHeight > (kMaxImageSize - nFixed) / nRowBytes) return false;
    const std::int64_t nImageSize = nFixed + nRowBytes * header.biHeight;

    PageBuffer block = AllocatePages(static_cast<size_t>(nImageSize));
    if (!block) return false;
    auto* pInfo = reinterpret_cast<BITMAPINFOHEADER*>(block.get());
    // Only the 40 bytes of the basic header are kept, so biSize is set to match even if the source
    // header was longer. A biClrUsed of 0 declares the full colour table, for which the space was
    // reserved.
    std::memcpy(pInfo, &header, sizeof header);
    pInfo->biSize = static_cast<std::uint32_t>(kInfoHeaderSize);
    pInfo->biClrUsed = 0;
    return AttachBlock(std::move(block));
}

// Expects a block whose header has passed the caller's checks, and an object already released,
// since m_ppRows is overwritten without being freed. The row array is allocated before any member
// changes, so a failure leaves the object empty.
bool CDIB::AttachBlock(PageBuffer block)
{
    const auto* pInfo = reinterpret_cast<const BITMAPINFOHEADER*>(block.get());
    const int nBitCount = pInfo->biBitCount;
    const std::int64_t nRowBytes = DibRowBytes(pInfo->biWidth, nBitCount);
    auto** ppRows = new (std::nothrow) unsigned char*[static_cast<size_t>(pInfo->biHeight)];
    if (ppRows == nullptr) return false;
    m_block = std::move(block);
    m_pBlock = m_block.get();
    m_ppRows = ppRows;
    m_pInfo = reinterpret_cast<BITMAPINFOHEADER*>(m_pBlock);
    m_pPalette = reinterpret_cast<RGBQUAD*>(m_pBlock + kInfoHeaderSize);
    m_pBits = m_pBlock + kInfoHeaderSize + 4 * DibColorCount(nBitCount);
    m_nWidth = m_pInfo->biWidth;
    m_nHeight = m_pInfo->biHeight;
    m_nBitCount = nBitCount;
    m_nRowBytes = static_cast<std::int32_t>(nRowBytes);
    // Row 0 is the top of the picture but is stored last: with 3 rows of 32 bytes the pointers are
    // m_pBits + 64, + 32 and + 0.
    for (int j = 0; j < m_nHeight; ++j) m_ppRows[j] = m_pBits + nRowBytes * (m_nHeight - 1 - j);
    return true;
}

bool CDIB::CreateBlank(int nWidth, int nHeight, int nBitCount)
{
    BITMAPINFOHEADER header{};
    header.biSize = static_cast<std::uint32_t>(kInfoHeaderSize);
    header.biWidth = nWidth;
    header.biHeight = nHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(nBitCount);
    // The header field has 16 bits: 65560 would be stored as 24 and pass for a supported count.
    if (nBitCount != header.biBitCount) return false;
    return CreateFromHeader(header);
}

// Copies the image out of the handle's memory, bringing short colour tables and top-down rows into
// the layout kept here.
bool CDIB::LoadFromGlobal(HGLOBAL hDib)
{
    Release();
    const std::size_t nAvailable = GlobalSize(hDib);
    auto* pPacked = static_cast<const unsigned char*>(GlobalLock(hDib));
    if (pPacked == nullptr) return false;
    bool bLoaded = false;
    // A loop that runs once: each failed check breaks out to the GlobalUnlock below, so the lock
    // is given back on every path.
    do {
        if (nAvailable < static_cast<std::size_t>(kInfoHeaderSize)) break;
        BITMAPINFOHEADER header;
        std::memcpy(&header, pPacked, sizeof header);
        if (header.biCompression != BI_RGB || !IsSupportedBitCount(header.biBitCount)) break;
        if (header.biSize < kInfoHeaderSize || header.biSize > nAvailable) break;
        // The smallest 32-bit height has no positive counterpart, so it is refused before the sign
        // is flipped.
        if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<std::int32_t>::min())
            break;
        const bool bTopDown = header.biHeight < 0;
        if (bTopDown) header.biHeight = -header.biHeight;

        const int nColors = DibColorCount(header.biBitCount);
        // A table may be stored shortened: an 8-bit image with biClrUsed 16 has its rows at 40 + 4
        // * 16 = 104 instead of 1064.
        const int nEntries = header.biClrUsed != 0 && header.biClrUsed < static_cast<std::uint32_t>(nColors)
                                 ? static_cast<int>(header.biClrUsed)
                                 : nColors;
        const std::int64_t nRowBytes = DibRowBytes(header.biWidth, header.biBitCount);
        const std::int64_t nRowsAt = std::int64_t{header.biSize} + 4 * nEntries;
        // A block shorter than its header announces would be read past its end. Divided, not
        // multiplied: the widest rows times the tallest height do not fit 64 bits.
        const std::int64_t nPixelBytes = static_cast<std::int64_t>(nAvailable) - nRowsAt;
        if (nPixelBytes < 0 || nRowBytes > nPixelBytes / header.biHeight) break;
        if (!CreateFromHeader(header)) break;

        // Entries missing from a shortened table become black rather than undefined.
        std::memset(m_pPalette, 0, 4 * static_cast<size_t>(nColors));
        std::memcpy(m_pPalette, pPacked + header.biSize, 4 * static_cast<size_t>(nEntries));
        const unsigned char* pRows = pPacked + nRowsAt;
        // Top-down rows go through the row pointers, which reverses their order; bottom-up rows
        // already lie as needed and are copied in one piece.
        if (bTopDown) {
            for (int j = 0; j < m_nHeight; ++j) std::memcpy(m_ppRows[j], pRows + nRowBytes * j, nRowBytes);
        } else {
            std::memcpy(m_pBits, pRows, static_cast<size_t>(nRowBytes * m_nHeight));
        }
        bLoaded = true;
    } while (false);
    GlobalUnlock(hDib);
    return bLoaded;
}

// Takes over the handle's own memory if its layout fits, and otherwise falls back to a copy. A
// handle that is still locked is left to the copy, because somebody may be using its address.
bool CDIB::TakeFromGlobal(HGLOBAL hDib)
{
    Release();
    const std::size_t nAvailable = GlobalSize(hDib);
    const auto* pPacked = nAvailable >= static_cast<std::size_t>(kInfoHeaderSize) && GlobalLockCount(hDib) == 0
                              ? static_cast<const unsigned char*>(GlobalLock(hDib))
                              : nullptr;
    if (pPacked != nullptr) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, pPacked, sizeof header);
        GlobalUnlock(hDib);
        // Laid out as this object keeps an image: rows right after a full colour table, bottom-up.
        const int nColors = DibColorCount(header.biBitCount);
        // A shortened colour table rules out taking the block, because its rows would start
        // earlier than AttachBlock expects.
        bool bAsKept = header.biSize == kInfoHeaderSize && header.biCompression == BI_RGB &&
                       IsSupportedBitCount(header.biBitCount) && header.biWidth > 0 && header.biHeight > 0 &&
                       (header.biClrUsed == 0 || header.biClrUsed >= static_cast<std::uint32_t>(nColors));
        if (bAsKept) {
            const std::int64_t nRowBytes = DibRowBytes(header.biWidth, header.biBitCount);
            const std::int64_t nFixed = kInfoHeaderSize + 4 * nColors;
            // The first comparison bounds the height, so the product in the second cannot
            // overflow.
            bAsKept = header.biHeight <= (kMaxImageSize - nFixed) / nRowBytes &&
                      nFixed + nRowBytes * header.biHeight <= static_cast<std::int64_t>(nAvailable);
        }
        PageBuffer block = bAsKept ? GlobalDetachPages(hDib) : PageBuffer();
        if (block) {
            reinterpret_cast<BITMAPINFOHEADER*>(block.get())->biClrUsed = 0;  // as a copy would have it
            return AttachBlock(std::move(block));
        }
    }
    // Reached for a handle that is too small, locked, laid out differently or not detachable;
    // LoadFromGlobal repeats all checks on its own.
    return LoadFromGlobal(hDib);
}

bool CDIB::TakeFrom(CDIB& other)
{
    // Releasing first would destroy the very image to be taken, so a self-transfer only reports
    // whether there is one.
    if (&other == this) return !IsEmpty();
    Release();
    if (other.IsEmpty()) return false;
    m_block = std::move(other.m_block);
    m_pBlock = other.m_pBlock;
    m_ppRows = other.m_ppRows;
    m_pInfo = other.m_pInfo;
    m_pPalette = other.m_pPalette;
    m_pBits = other.m_pBits;
    m_nWidth = other.m_nWidth;
    m_nHeight = other.m_nHeight;
    m_nBitCount = other.m_nBitCount;
    m_nRowBytes = other.m_nRowBytes;
    // The row array now belongs to this object; left in place, the Release below would delete it.
    other.m_ppRows = nullptr;
    other.Release();
    return true;
}

bool CDIB::CopyFrom(const CDIB& other)
{
    if (&other == this) return !IsEmpty();
    Release();
    if (other.IsEmpty() || !CreateFromHeader(*other.m_pInfo)) return false;
    // Both sizes fit the source as well, since this object was just laid out from the source's
    // header.
    std::memcpy(m_pPalette, other.m_pPalette, 4 * static_cast<size_t>(GetColorCount()));
    std::memcpy(m_pBits, other.m_pBits, static_cast<size_t>(std::int64_t{m_nRowBytes} * m_nHeight));
    return true;
}

// Leaves the image as it is and returns a copy; a null buffer with length 0 means an empty image
// or no memory.
void CDIB::BuildFileImage(std::unique_ptr<unsigned char[]>& pBuffer, DWORD& dwLength) const
{
    pBuffer.reset();
    dwLength = 0;
    if (IsEmpty()) return;
    const std::int64_t nImageSize = GetImageSize();
    const std::int64_t nLength = nImageSize + kFileHeaderSize;
    // Every byte is written below, so the buffer needs no clearing first.
    pBuffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(nLength)]);
    if (!pBuffer) return;
    unsigned char* p = pBuffer.get();
    WriteFileHeader(p, nLength, GetColorCount());
    std::memcpy(p + kFileHeaderSize, m_pBlock, static_cast<size_t>(nImageSize));
    dwLength = static_cast<DWORD>(nLength);
}

void CDIB::TakeFileImage(PageBuffer& pBuffer, DWORD& dwLength)
{
    pBuffer.reset();
    dwLength = 0;
    if (IsEmpty()) return;
    // Length and colour count come from members that Release clears, so they are read before the
    // block is given away.
    const std::int64_t nLength = GetImageSize() + kFileHeaderSize;
    const int nColors = GetColorCount();
    PageBuffer file = ExtendIntoHeadroom(std::move(m_block), kFileHeaderSize);
    // The members still point into the block that was moved out. The image is gone from here on,
    // even if no file comes back.
    Release();
    if (!file) return;
    WriteFileHeader(file.get(), nLength, nColors);
    pBuffer = std::move(file);
    dwLength = static_cast<DWORD>(nLength);
}

int CDIB::DrawTo(IDrawTarget* pTarget, int x, int y, int nWidth, int nHeight, int xSrc, int ySrc) const
{
    if (pTarget == nullptr || IsEmpty()) return 0;
    // ySrc counts from the top, while the target expects the lower edge counted from the bottom:
    // for 20 rows at ySrc 10 of a 100-row image that is 100 - 20 - 10 = 70.
    return pTarget->SetDIBitsToDevice(x, y, static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), xSrc,
                                      m_nHeight - nHeight - ySrc, 0, static_cast<UINT>(m_nHeight), m_pBits,
                                      reinterpret_cast<const BITMAPINFO*>(m_pInfo), DIB_RGB_COLORS);
}

bool ExpandToTrueColor(const CDIB& source, CDIB& target)
{
    // There is no conversion in place: source and target may be the same only if nothing has to
    // change.
    if (&source == &target) return !source.IsEmpty() && source.GetBitCount() == 24;
    if (source.IsEmpty()) {
        target.Release();
        return false;
    }
    if (source.GetBitCount() == 24) return target.CopyFrom(source);
    if (!target.CreateBlank(source.GetWidth(), source.GetHeight(), 24)) return false;

    // One 3-byte entry per colour: each pixel costs one lookup.
    unsigned char table[256][3];
    // The colour count also selects how pixels are unpacked below. An index stays below it (1, 4
    // or 8 bits for 2, 16 or 256 colours), so unfilled table entries are not read.
    const int nColors = source.GetColorCount();
    const RGBQUAD* pPalette = source.GetPalette();
    for (int i = 0; i < nColors; ++i) {
        table[i][0] = pPalette[i].rgbBlue;
        table[i][1] = pPalette[i].rgbGreen;
        table[i][2] = pPalette[i].rgbRed;
    }
    const int nWidth = source.GetWidth();
    for (int j = 0; j < source.GetHeight(); ++j) {
        const unsigned char* pIn = source.GetRow(j);
        unsigned char* pOut = target.GetRow(j);
        for (int x = 0; x < nWidth; ++x, pOut += 3) {
            int nIndex;
            switch (nColors) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 =
            // 5.
            case 2: nIndex = (pIn[x >> 3] >> (7 - (x & 7))) & 1; break;
            // Two pixels share a byte, the even one in the high half: x = 4 and x = 5 both read
            // byte 2.
            case 16: nIndex = (x & 1) ? (pIn[x >> 1] & 0x0F) : (pIn[x >> 1] >> 4); break;
            default: nIndex = pIn[x]; break;
            }
            pOut[0] = table[nIndex][0];
            pOut[1] = table[nIndex][1];
            pOut[2] = table[nIndex][2];
        }
        // The row padding goes into BMP files too: no stale heap bytes there.
        std::memset(pOut, 0, static_cast<size_t>(target.GetRowBytes() - 3 * nWidth));
    }
    return true;
}
