#pragma once
// PNG encoding into memory through libpng: grey images as grey, colour ones as RGB.
#include "modules/scan/BgrImage.h"

#include <cstdint>
#include <vector>

// False (out empty) for an invalid image or when libpng reports an error; libpng's errors never
// end the process.
bool WritePngToMemory(const CBgrImage& image, std::vector<std::uint8_t>& out);
