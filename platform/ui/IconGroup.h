#pragma once
// The images of an icon group resource (an .ico file: 32-bit images with alpha), as RGBA pixels
// for a desktop toolkit.
#include <string_view>
#include <vector>

struct IconImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<unsigned char> rgba;  // top row first, 4 bytes per pixel, not premultiplied
};

// False when the group is missing or holds no image this reader understands.
bool LoadIconGroup(unsigned nID, std::vector<IconImage>& images);
bool ParseIconFile(std::string_view bytes, std::vector<IconImage>& images);
// The smallest image at least nSize pixels wide, else the largest; null for none.
const IconImage* PickIconImage(const std::vector<IconImage>& images, int nSize);
