/*
 * Makes a JPEG or PNG out of a scanned DIB. ReadPage presents the DIB as a grey or colour picture,
 * borrowing its rows where the pixel values can be used directly; EncodePage then fits the size
 * into the box, resamples if a side changes and hands the picture to the chosen encoder. A
 * borrowed picture owns no pixels, so the DIB must stay unchanged while it is in use.
 */
#include "modules/scan/PageEncoding.h"

#include "modules/scan/BSplineResampler.h"
#include "modules/scan/JpegWriter.h"
#include "modules/scan/PngWriter.h"

#include <algorithm>
#include <cmath>

namespace {

// True when each colour has equal red, green and blue. bIdentity then tells whether the pixel
// values are the grey levels themselves, which takes 256 entries with entry i equal to i; after a
// false result it means nothing.
bool IsGreyPalette(const CDIB& dib, bool& bIdentity)
{
    const int nColors = dib.GetColorCount();
    bIdentity = nColors == 256;
    for (int i = 0; i < nColors; ++i) {
        const RGBQUAD& q = dib.GetPalette()[i];
        if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) {
            return false;
        }
        bIdentity = bIdentity && q.rgbRed == i;
    }
    return nColors > 0;
}

// The page as the imaging kit's picture: the DIB's own rows where they can be used as they are.
// A palette page is looked up into owned grey or colour pixels.
bool ReadPage(const CDIB& dib, CDIB& expanded, CBgrImage& image)
{
    const int nWidth = dib.GetWidth(), nHeight = dib.GetHeight();
    const std::ptrdiff_t nUp = -static_cast<std::ptrdiff_t>(dib.GetRowBytes());  // rows lie bottom-up
    if (dib.GetBitCount() == 24) {
        // The view starts at the top row, which lies last in memory, and the negative step leads
        // to the next row down the picture.
        image.View(dib.GetRow(0), nWidth, nHeight, nUp, 3);
        return image.IsValid();
    }
    bool bIdentity = false;
    if (!IsGreyPalette(dib, bIdentity)) {
        if (!ExpandToTrueColor(dib, expanded)) return false;
        image.View(expanded.GetRow(0), nWidth, nHeight, -static_cast<std::ptrdiff_t>(expanded.GetRowBytes()), 3);
        return image.IsValid();
    }
    // An inverted or otherwise reordered grey palette fails this test and has its pixels looked up
    // below.
    if (bIdentity && dib.GetBitCount() == 8) {
        image.View(dib.GetRow(0), nWidth, nHeight, nUp, 1);
        return image.IsValid();
    }
    if (!image.Allocate(nWidth, nHeight, 1)) return false;
    const int nBits = dib.GetBitCount();
    // A 4-bit page has 2 pixels per byte and mask 15; a 1-bit page has 8 and mask 1.
    const int nPerByte = 8 / nBits;
    const int nMask = (1 << nBits) - 1;
    for (int y = 0; y < nHeight; ++y) {
        const unsigned char* pIn = dib.GetRow(y);
        std::uint8_t* pOut = image.GetMutableRow(y);
        for (int x = 0; x < nWidth; ++x) {
            // Most significant bits first, as DIBs pack their pixels.
            const int nShift = (nPerByte - 1 - x % nPerByte) * nBits;
            // With 1 bit per pixel, x = 10 reads byte 1 shifted right by 5. Any of the three
            // colour parts would do, since they are equal here.
            pOut[x] = dib.GetPalette()[(pIn[x / nPerByte] >> nShift) & nMask].rgbRed;
        }
    }
    return true;
}

}  // namespace

// Both sides take the smaller scale, and starting from 1 prevents enlarging: 2000 x 4000 in a box
// of 1000 x 1000 has 0.5 and 0.25 and becomes 500 x 1000. The width and height must be above 0, as
// they are divisors.
void FitIntoBox(int nWidth, int nHeight, int nMaxWidth, int nMaxHeight, int& nNewWidth, int& nNewHeight)
{
    double dScale = 1.0;
    if (nMaxWidth > 0) dScale = std::min(dScale, static_cast<double>(nMaxWidth) / nWidth);
    if (nMaxHeight > 0) dScale = std::min(dScale, static_cast<double>(nMaxHeight) / nHeight);
    nNewWidth = dScale < 1.0 ? std::max(1, static_cast<int>(nWidth * dScale)) : nWidth;
    nNewHeight = dScale < 1.0 ? std::max(1, static_cast<int>(nHeight * dScale)) : nHeight;
    // Rounding must not push a side past its box.
    if (nMaxWidth > 0) nNewWidth = std::min(nNewWidth, nMaxWidth);
    if (nMaxHeight > 0) nNewHeight = std::min(nNewHeight, nMaxHeight);
}

bool EncodePage(const CDIB& dib, const PageEncodingOptions& options, EncodedPage& page)
{
    // Clears what an earlier call left, so a failure does not return the previous page's bytes.
    page = EncodedPage();
    if (dib.IsEmpty()) return false;
    CDIB expanded;
    CBgrImage image;
    if (!ReadPage(dib, expanded, image)) return false;
    // Taken before any reduction, because image may be replaced by the smaller picture below.
    page.nScannedWidth = image.GetWidth();
    page.nScannedHeight = image.GetHeight();

    int nWidth = 0, nHeight = 0;
    FitIntoBox(image.GetWidth(), image.GetHeight(), options.nMaxWidth, options.nMaxHeight, nWidth, nHeight);
    if (nWidth != image.GetWidth() || nHeight != image.GetHeight()) {
        CBgrImage reduced;
        if (!ResampleBSpline(image, nWidth, nHeight, reduced)) return false;
        std::swap(image, reduced);
    }
    expanded.Release();

    if (options.eFormat == PageFormat::Png) {
        if (!WritePngToMemory(image, page.bytes)) return false;
    } else {
        CJpegBuffer jpeg;
        if (!WriteJpegToMemory(image, options.nQuality, jpeg)) return false;
        page.bytes.assign(jpeg.pData.get(), jpeg.pData.get() + jpeg.nLength);
    }
    page.nWidth = image.GetWidth();
    page.nHeight = image.GetHeight();
    page.nComponents = image.GetChannels();
    return true;
}
