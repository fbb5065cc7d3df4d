/*
 * Turns a 24-bit BMP file in memory into Base64 text of a JPEG. DecideResponseImageSize works from
 * the dimensions alone and gives the target size with its trace entry; EncodeImageForResponse
 * reads the pixels, resamples them only when that decision asks for it, compresses and encodes. A
 * failing stage ends the work with an empty text.
 */
#include "modules/scan/ImageEncoding.h"

#include "http/Base64.h"
#include "modules/scan/BSplineResampler.h"
#include "modules/scan/BgrImage.h"
#include "modules/scan/BmpReader.h"
#include "modules/scan/JpegWriter.h"
#include "platform/ActionLog.h"

#include <algorithm>

namespace {

// The values index kTraces, so both lists must keep the same order.
enum TraceId { TRACE_KEEP_LANDSCAPE, TRACE_REDUCE_LANDSCAPE, TRACE_KEEP_PORTRAIT, TRACE_REDUCE_PORTRAIT };

// Trace entries of the action log, byte for byte (the misspelt one included).
constexpr const char* kTraces[] = {
    "[vindle] Doing nothing #1",
    "[vindle] Inside check 1",
    "[vindle] Doing nohting #2",
    "[vindle] Inside check 2",
};

// Indexes kErrors in the same way.
enum ErrorId { ERROR_UNREADABLE, ERROR_RESAMPLE, ERROR_JPEG };

constexpr const char* kErrors[] = {
    "EncodeImageForResponse, The scanned image is not a readable 24-bit BMP",
    "EncodeImageForResponse, Failed to resample the scanned image",
    "EncodeImageForResponse, Failed to encode the scanned image as JPEG",
};

}  // namespace

ResponseImageSize DecideResponseImageSize(int nWidth, int nHeight)
{
    ResponseImageSize size;
    size.nWidth = nWidth;
    size.nHeight = nHeight;
    double a, b;
    if (nWidth > nHeight) {
        // Both bounds are exclusive here: a page of 900 x 700 goes on to the reduction with a
        // factor of 1 and is resampled at its own size.
        if (nWidth < 900 && nHeight < 800) {
            size.pszTrace = kTraces[TRACE_KEEP_LANDSCAPE];
            return size;
        }
        a = 900.0 / nWidth;
        b = 800.0 / nHeight;
        size.pszTrace = kTraces[TRACE_REDUCE_LANDSCAPE];
    } else {
        // Square pages come here too, and the bounds are inclusive: 800 x 900 is kept.
        if (nHeight <= 900 && nWidth <= 800) {
            size.pszTrace = kTraces[TRACE_KEEP_PORTRAIT];
            return size;
        }
        a = 800.0 / nWidth;
        b = 900.0 / nHeight;
        size.pszTrace = kTraces[TRACE_REDUCE_PORTRAIT];
    }
    // The factor is a 32-bit float (0.9 becomes just below it: 1000 x 700 gives 899 x 629).
    const float f = static_cast<float>(b < a ? b : a);
    size.bResample = true;
    // A very thin page would truncate to no pixels at all; one row or column is kept.
    size.nWidth = std::max(1, static_cast<int>(nWidth * static_cast<double>(f)));
    // Both sides take the smaller factor, so neither leaves the box: 1600 x 2400 has 0.5 and 0.375
    // and becomes 600 x 900.
    size.nHeight = std::max(1, static_cast<int>(nHeight * static_cast<double>(f)));
    return size;
}

std::string EncodeImageForResponse(const unsigned char* pBmpBytes, std::size_t nLength)
{
    std::string strText;
    CBgrImage working;
    if (!ReadBmp24(pBmpBytes, nLength, working)) {
        LogError(kErrors[ERROR_UNREADABLE]);
        return strText;
    }

    const ResponseImageSize size = DecideResponseImageSize(working.GetWidth(), working.GetHeight());
    LogInfo(size.pszTrace);
    CBgrImage target;
    if (size.bResample) {
        if (!ResampleBSpline(working, size.nWidth, size.nHeight, target)) {
            LogError(kErrors[ERROR_RESAMPLE]);
            return strText;
        }
        // After the swap target holds the full-size pixels, which are freed before the JPEG is
        // made.
        std::swap(working, target);
        target.Release();
    }

    CJpegBuffer jpeg;
    if (!WriteJpegToMemory(working, RESPONSE_JPEG_QUALITY, jpeg)) {
        LogError(kErrors[ERROR_JPEG]);
        return strText;
    }
    working.Release();

    // Sized once by the encoder's bound, then cut to what it wrote.
    int nTextLength = Base64EncodedLength(static_cast<int>(jpeg.nLength), 0);
    strText.resize(static_cast<std::size_t>(nTextLength));
    if (!EncodeBase64(jpeg.pData.get(), static_cast<int>(jpeg.nLength), strText.data(), &nTextLength, 0)) {
        // The text was already sized for the result, so it must be emptied to signal the failure.
        strText.clear();
        return strText;
    }
    strText.resize(static_cast<std::size_t>(nTextLength));
    return strText;
}
