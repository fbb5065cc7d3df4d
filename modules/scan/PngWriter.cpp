#include "modules/scan/PngWriter.h"

#include <csetjmp>

#include <png.h>

namespace {

void Append(png_structp pPng, png_bytep pData, png_size_t nLength)
{
    auto* pOut = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(pPng));
    pOut->insert(pOut->end(), pData, pData + nLength);
}

void Flush(png_structp) { }

// Only plain C objects live in this frame, so libpng's jump out of an error skips no destructor.
bool Compress(const CBgrImage& image, std::vector<std::uint8_t>* pOut)
{
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = pPng != nullptr ? png_create_info_struct(pPng) : nullptr;
    if (pInfo == nullptr || setjmp(png_jmpbuf(pPng)) != 0) {
        png_destroy_write_struct(&pPng, pInfo != nullptr ? &pInfo : nullptr);
        return false;
    }
    png_set_write_fn(pPng, pOut, Append, Flush);
    const bool bGrey = image.GetChannels() == 1;
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(image.GetWidth()), static_cast<png_uint_32>(image.GetHeight()),
                 8, bGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A scanned page is large: a quick level keeps the answer time near JPEG's.
    png_set_compression_level(pPng, 3);
    png_write_info(pPng, pInfo);
    if (!bGrey) {
        png_set_bgr(pPng);  // the pixels go in as they lie
    }
    for (int y = 0; y < image.GetHeight(); ++y) {
        png_write_row(pPng, const_cast<png_bytep>(image.GetRow(y)));
    }
    png_write_end(pPng, pInfo);
    png_destroy_write_struct(&pPng, &pInfo);
    return true;
}

}  // namespace

bool WritePngToMemory(const CBgrImage& image, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (!image.IsValid() || !Compress(image, &out)) {
        out.clear();
        return false;
    }
    return true;
}
