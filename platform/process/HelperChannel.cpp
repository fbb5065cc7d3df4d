/*
 * Converts by shifts, so the host's byte order does not matter: 258 becomes the bytes 2, 1, 0, 0.
 */
#include "platform/process/HelperChannel.h"

void EncodeChannelLength(std::uint32_t nLength, std::uint8_t (&prefix)[4])
{
    for (int i = 0; i < 4; ++i) {
        prefix[i] = static_cast<std::uint8_t>(nLength >> (8 * i));
    }
}

std::uint32_t DecodeChannelLength(const std::uint8_t (&prefix)[4])
{
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        n |= std::uint32_t{prefix[i]} << (8 * i);
    }
    return n;
}
