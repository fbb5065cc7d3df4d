#pragma once
// The page a virtual scanner delivers, drawn so that a person can check a scan by eye: a black
// letter "F" in the top-left corner (a mirrored, turned or upside-down page shows at once),
// eight colour bars (white, yellow, cyan, green, magenta, red, blue, black from left to right),
// a grey ramp from black on the left to white on the right, and in the bottom-right corner a page
// marker whose colour follows the page (red, green, blue, again red ...) with one square per page
// number beside it.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TestPictureColour {
    std::uint8_t r, g, b;
};

// The colour of the page marker of a page (0 for the first page of an acquisition).
TestPictureColour PageMarkerColour(int nPageIndex);
// The colour of pixel x, y (counted from the top left) of a page of that size.
TestPictureColour TestPictureColourAt(int nWidth, int nHeight, int nPageIndex, int x, int y);

// The page as a packed DIB: 40-byte header, colour table (2, 16 or 256 entries for 1, 4 or 8 bits
// per pixel; greys for 8 bits), bottom-up rows padded to 4 bytes. Empty for a bit depth other than
// 1, 4, 8 or 24 or a size that is not positive.
std::vector<std::uint8_t> DrawTestPicture(int nWidth, int nHeight, int nBitsPerPixel, int nPageIndex, int nDotsPerInch);
// The same page drawn into pDib, which holds TestPictureBytes bytes (0: nothing can be drawn).
std::size_t TestPictureBytes(int nWidth, int nHeight, int nBitsPerPixel);
void DrawTestPicture(int nWidth, int nHeight, int nBitsPerPixel, int nPageIndex, int nDotsPerInch, std::uint8_t* pDib);

// Bytes of one padded row.
int DibRowBytes(int nWidth, int nBitsPerPixel);
