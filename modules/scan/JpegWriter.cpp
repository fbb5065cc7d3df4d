#include "modules/scan/JpegWriter.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg's default error handler exits the process; this one jumps back to the caller.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) { }

// Only plain C objects live in this frame, so the jump out of libjpeg skips no destructor.
bool Compress(const CBgrImage& image, int nQuality, unsigned char** ppData, unsigned long* pnLength)
{
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.emit_message = OnJpegMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, ppData, pnLength);
    cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
    const bool bGrey = image.GetChannels() == 1;
    cinfo.input_components = bGrey ? 1 : 3;
    cinfo.in_color_space = bGrey ? JCS_GRAYSCALE : JCS_EXT_BGR;  // the pixels go in as they lie, no swap pass
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, nQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.GetRow(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpegToMemory(const CBgrImage& image, int nQuality, CJpegBuffer& out)
{
    out.pData.reset();
    out.nLength = 0;
    if (!image.IsValid()) return false;
    unsigned char* pData = nullptr;
    unsigned long nLength = 0;
    const bool bOk = Compress(image, nQuality, &pData, &nLength);
    if (!bOk || pData == nullptr || nLength == 0) {
        std::free(pData);
        return false;
    }
    out.pData.reset(pData);
    out.nLength = nLength;
    return true;
}
