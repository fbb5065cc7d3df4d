/*
 * Turns embedded image resources into GDI objects that the caller owns. An icon goes from its
 * group to one RGBA image, whose pixels are copied into a 32-bit DIB section that becomes the
 * icon's colour bitmap. A bitmap resource is read as a .bmp file, and its headers are checked
 * against the resource's size before GDI gets the pixels. Both paths return null on failure.
 */
#include "platform/ui/IconGroup.h"
#include "platform/Resources.h"

namespace {
constexpr unsigned kBitmapType = RT_BITMAP;  // the system's headers make RT_BITMAP a macro of theirs
}

#include "platform/ui/win32/Win32Images.h"

#include <cstring>

HICON CreateIconFromGroup(unsigned nGroupId, int nSize)
{
    std::vector<IconImage> images;
    const IconImage* pImage = LoadIconGroup(nGroupId, images) ? PickIconImage(images, nSize) : nullptr;
    if (pImage == nullptr) {
        return nullptr;
    }
    // A top-down 32-bit DIB carries the alpha; the mask is all zero, as for any alpha icon.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = pImage->nWidth;
    header.bV5Height = -pImage->nHeight;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* pBits = nullptr;
    HDC hdc = ::GetDC(nullptr);
    HBITMAP hColor =
        ::CreateDIBSection(hdc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &pBits, nullptr, 0);
    ::ReleaseDC(nullptr, hdc);
    if (hColor == nullptr) {
        return nullptr;
    }
    auto* pOut = static_cast<unsigned char*>(pBits);
    const std::size_t nPixels = static_cast<std::size_t>(pImage->nWidth) * static_cast<std::size_t>(pImage->nHeight);
    // GDI reads each pixel as a little-endian 0xAARRGGBB word, so red and blue swap places: the
    // RGBA bytes 10 20 30 FF are stored as 30 20 10 FF, the word 0xFF102030. Rows of 32-bit pixels
    // need no padding, so one index runs through the whole image.
    for (std::size_t i = 0; i < nPixels; ++i) {
        const unsigned char* rgba = &pImage->rgba[i * 4];
        pOut[i * 4 + 0] = rgba[2];
        pOut[i * 4 + 1] = rgba[1];
        pOut[i * 4 + 2] = rgba[0];
        pOut[i * 4 + 3] = rgba[3];
    }
    HBITMAP hMask = ::CreateBitmap(pImage->nWidth, pImage->nHeight, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = hColor;
    info.hbmMask = hMask;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeds.
    HICON hIcon = hMask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
    ::DeleteObject(hColor);
    if (hMask != nullptr) {
        ::DeleteObject(hMask);
    }
    return hIcon;
}

HBITMAP CreateBitmapFromResource(unsigned nBitmapId)
{
    std::string_view bytes;
    if (!FindResourceBytes(kBitmapType, nBitmapId, bytes) ||
        bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) {
        return nullptr;
    }
    BITMAPFILEHEADER file;
    std::memcpy(&file, bytes.data(), sizeof file);
    const auto* pInfo = reinterpret_cast<const BITMAPINFO*>(bytes.data() + sizeof file);
    // The pixel offset has to lie inside the resource, or the subtraction in the size check below
    // would wrap around.
    if (file.bfType != 0x4D42 || file.bfOffBits >= bytes.size() || pInfo->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        return nullptr;
    }
    // The rows the header announces must all be there.
    const LONG nHeight = pInfo->bmiHeader.biHeight < 0 ? -pInfo->bmiHeader.biHeight : pInfo->bmiHeader.biHeight;
    // Rows are padded to whole DWORDs: 10 pixels at 24 bits make 240 bits, (240 + 31) / 32 = 8
    // DWORDs, so 32 bytes.
    const std::size_t nStride =
        ((static_cast<std::size_t>(pInfo->bmiHeader.biWidth) * pInfo->bmiHeader.biBitCount + 31) / 32) * 4;
    if (pInfo->bmiHeader.biCompression != BI_RGB || pInfo->bmiHeader.biWidth <= 0 ||
        nStride * static_cast<std::size_t>(nHeight) > bytes.size() - file.bfOffBits) {
        return nullptr;
    }
    HDC hdc = ::GetDC(nullptr);
    HBITMAP hBitmap =
        ::CreateDIBitmap(hdc, &pInfo->bmiHeader, CBM_INIT, bytes.data() + file.bfOffBits, pInfo, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, hdc);
    return hBitmap;
}
