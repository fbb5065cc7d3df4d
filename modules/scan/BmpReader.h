#pragma once
// Reads 24-bit uncompressed BMP files from memory, the kind CDIB::BuildFileImage writes.
#include "modules/scan/BgrImage.h"

#include <cstddef>
#include <cstdint>

// On success image views the pixels inside pBytes (no copy; keep the bytes alive while the
// image is used). Anything else, malformed or not 24-bit uncompressed, leaves image invalid and
// returns false. Every size and offset is checked against nLength before a pixel is touched.
bool ReadBmp24(const std::uint8_t* pBytes, std::size_t nLength, CBgrImage& image);
