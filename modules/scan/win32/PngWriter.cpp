#include "modules/scan/PngWriter.h"

// The Windows build has no libpng yet: PNG pages are refused there (the request fails as an
// encoding failure does), JPEG ones are made as everywhere.

bool WritePngToMemory(const CBgrImage&, std::vector<std::uint8_t>& out)
{
    out.clear();
    return false;
}
