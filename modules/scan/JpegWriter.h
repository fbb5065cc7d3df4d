#pragma once
// JPEG (JFIF) encoding into memory through libjpeg.
#include "modules/scan/BgrImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// A buffer that libjpeg allocated; it is released with free().
struct CJpegBuffer {
    struct FreeDeleter {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, FreeDeleter> pData;
    std::size_t nLength = 0;
};

// Baseline JPEG of image at nQuality (1..100), 4:2:0 chroma; a grey image gives a grey JPEG. False (out empty) for an
// invalid image or when libjpeg reports an error; libjpeg's errors never end the process.
bool WriteJpegToMemory(const CBgrImage& image, int nQuality, CJpegBuffer& out);
