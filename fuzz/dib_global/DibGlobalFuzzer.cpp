// Hands arbitrary bytes to CDIB::LoadFromGlobal as a source's native image. A loaded image must
// be whole: every row readable, its true-colour expansion written as a BMP file that the scan
// answer's reader accepts with the same size; and the block must be left unlocked.
#include "modules/scan/DIB.h"

#include "modules/scan/BmpReader.h"
#include "platform/GlobalMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    HGLOBAL hDib = GlobalAlloc(GMEM_MOVEABLE, nSize);
    if (hDib == nullptr) return 0;
    if (nSize > 0) std::memcpy(GlobalLock(hDib), pData, nSize);
    GlobalUnlock(hDib);

    CDIB dib;
    const bool bLoaded = dib.LoadFromGlobal(hDib);
    if (GlobalLockCount(hDib) != 0) std::abort();
    GlobalFree(hDib);
    if (!bLoaded) {
        if (!dib.IsEmpty()) std::abort();
        return 0;
    }

    unsigned nSum = 0;
    for (int j = 0; j < dib.GetHeight(); ++j) {
        const unsigned char* pRow = dib.GetRow(j);
        for (int i = 0; i < dib.GetRowBytes(); ++i) nSum += pRow[i];
    }
    volatile unsigned nSink = nSum;
    (void)nSink;

    CDIB copy;
    if (!copy.CopyFrom(dib) || copy.GetImageSize() != dib.GetImageSize()) std::abort();
    CDIB colour;
    if (!ExpandToTrueColor(dib, colour)) return 0;  // only memory can fail here
    std::unique_ptr<unsigned char[]> pFile;
    DWORD dwLength = 0;
    colour.BuildFileImage(pFile, dwLength);
    if (!pFile) return 0;
    CBgrImage image;
    if (!ReadBmp24(pFile.get(), dwLength, image) || image.GetWidth() != dib.GetWidth() ||
        image.GetHeight() != dib.GetHeight()) {
        std::abort();
    }
    return 0;
}
