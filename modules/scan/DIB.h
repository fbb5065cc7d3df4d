#pragma once
// One device-independent bitmap in a single block laid out as a packed DIB: the 40-byte
// header, the colour table, the pixel rows (bottom-up, each padded to a multiple of 4 bytes).
// The block is page memory (platform/PageMemory.h): it goes back to the system when released,
// and a scanned page moves through the hand-over, this object and the BMP file without a copy.
#include "platform/ui/BitmapTypes.h"
#include "platform/ui/DrawTarget.h"
#include "platform/GlobalMemory.h"
#include "platform/PageMemory.h"
#include "platform/Types.h"

#include <cstdint>
#include <memory>

class CDIB {
public:
    CDIB() = default;
    ~CDIB();
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // Copies the packed DIB in hDib (which stays with the caller). Refuses compressed images,
    // bit depths other than 1, 4, 8 and 24, and blocks too short for what their header
    // announces. A top-down DIB is stored bottom-up like any other.
    bool LoadFromGlobal(HGLOBAL hDib);
    // The same result as LoadFromGlobal, but a large block already laid out as this object keeps
    // its image (40-byte header, full colour table, bottom-up) gives its pages to it instead of
    // being copied, and is left empty; the handle still stays with the caller.
    bool TakeFromGlobal(HGLOBAL hDib);
    // Allocates the block and row table for the header's size; the header is copied with
    // biSize 40 and biClrUsed 0, since the block always holds the full colour table.
    bool CreateFromHeader(const BITMAPINFOHEADER& header);
    // An image of that size whose pixels are not initialised.
    bool CreateBlank(int nWidth, int nHeight, int nBitCount);
    bool CopyFrom(const CDIB& other);
    // Moves the other's image here, leaving the other empty; false when it holds none.
    bool TakeFrom(CDIB& other);
    // The image as a complete BMP file; pBuffer is null (and dwLength 0) without an image.
    void BuildFileImage(std::unique_ptr<unsigned char[]>& pBuffer, DWORD& dwLength) const;
    // The same file, made of the block itself: the file header goes into the headroom in front of
    // it and the image passes to the caller, leaving this object empty.
    void TakeFileImage(PageBuffer& pBuffer, DWORD& dwLength);
    // Unscaled copy to the target; returns the target's result (rows drawn), 0 without image.
    int DrawTo(IDrawTarget* pTarget, int x, int y, int nWidth, int nHeight, int xSrc, int ySrc) const;
    void Release();

    bool IsEmpty() const { return m_pBlock == nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBitCount() const { return m_nBitCount; }
    int GetRowBytes() const { return m_nRowBytes; }
    int GetColorCount() const { return DibColorCount(m_nBitCount); }
    // Header, colour table and rows: the size of the block.
    std::int64_t GetImageSize() const;
    const BITMAPINFOHEADER* GetInfo() const { return m_pInfo; }
    RGBQUAD* GetPalette() const { return m_pPalette; }
    // Row j counted from the top of the picture.
    unsigned char* GetRow(int j) const { return m_ppRows[j]; }

    // 2, 16 or 256 for the palette depths, 0 otherwise.
    static int DibColorCount(int nBitCount);
    // Bytes per row: width x bit count bits rounded up to a multiple of 4 bytes.
    static std::int64_t DibRowBytes(std::int64_t nWidth, int nBitCount);

private:
    // Sets the pointers and the row table for the image whose header starts the block.
    bool AttachBlock(PageBuffer block);

    PageBuffer m_block;  // owns m_pBlock
    unsigned char* m_pBits = nullptr;
    BITMAPINFOHEADER* m_pInfo = nullptr;
    RGBQUAD* m_pPalette = nullptr;
    unsigned char* m_pBlock = nullptr;
    unsigned char** m_ppRows = nullptr;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nRowBytes = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nBitCount = 0;
};

// The palette image in source as a 24-bit image in target (each pixel the blue, green and red
// of its colour-table entry); a 24-bit source is copied. False when source holds no image or
// the target cannot be allocated.
bool ExpandToTrueColor(const CDIB& source, CDIB& target);
