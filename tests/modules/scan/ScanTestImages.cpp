/*
 * Makes BMP files with a known pattern and decodes JPEG data to RGB pixels for the scan tests.
 * Decoding goes through Decompress, where any libjpeg error jumps back to a single cleanup point
 * and becomes a false bOk.
 */
#include "ScanTestImages.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace scantest {

std::vector<std::uint8_t> MakeBmp24(int nWidth, int nHeight)
{
    // Rounds the row up to a multiple of 4: width 5 gives 15 bytes, stored as 16. The padding
    // stays zero.
    const std::size_t nRow = (static_cast<std::size_t>(nWidth) * 3 + 3) / 4 * 4;
    const std::size_t nLength = 54 + nRow * static_cast<std::size_t>(nHeight);
    std::vector<std::uint8_t> file(nLength, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // Writes the lowest byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put16(0, 0x4D42);
    put32(2, static_cast<std::uint32_t>(nLength));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(nWidth));
    put32(22, static_cast<std::uint32_t>(nHeight));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < nHeight; ++y) {
        // Rows are stored bottom-up, so y = 0 goes into the last one.
        std::uint8_t* row = file.data() + 54 + nRow * static_cast<std::size_t>(nHeight - 1 - y);
        for (int x = 0; x < nWidth; ++x) PatternPixel(x, y, row + 3 * x);
    }
    return file;
}

namespace {
struct JpegErrors {
    // Must stay the first member: OnError casts libjpeg's pointer to it back to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in Decompress.
[[noreturn]] void OnError(j_common_ptr p)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(p->err)->jump, 1);
}

bool Decompress(const std::uint8_t* pData, std::size_t nLength, DecodedJpeg& out)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    // Set before the first call that can raise an error. The jump skips no destructors, since the
    // locals here have none and out belongs to the caller.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, pData, static_cast<unsigned long>(nLength));
    jpeg_read_header(&cinfo, TRUE);
    // Has to come after the header is read, which sets a default, and before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.nWidth = static_cast<int>(cinfo.output_width);
    out.nHeight = static_cast<int>(cinfo.output_height);
    out.nComponents = cinfo.output_components;
    out.pixels.resize(static_cast<std::size_t>(out.nWidth) * out.nHeight * out.nComponents);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.nWidth * out.nComponents;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace

DecodedJpeg DecodeJpeg(const std::uint8_t* pData, std::size_t nLength)
{
    DecodedJpeg out;
    // An error midway can leave a size and some pixels in out, so only bOk tells whether they
    // count.
    out.bOk = Decompress(pData, nLength, out);
    return out;
}

}  // namespace scantest
