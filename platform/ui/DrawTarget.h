#pragma once
// A surface that bitmaps are drawn on (the scan dialog's picture control). The desktop backend
// provides a real one; headless, pictures are drawn nowhere.
#include "platform/ui/BitmapTypes.h"
#include "platform/Types.h"

#include <memory>

class IDrawTarget {
public:
    virtual ~IDrawTarget() = default;
    // Copies DIB pixels unscaled, as SetDIBitsToDevice does: the rectangle nWidth x nHeight at
    // x, y on the target from xSrc, ySrc of the DIB (ySrc counted from the bottom row), for the
    // cScanLines rows starting at uStartScan held in pBits. Returns the rows drawn, 0 on failure.
    virtual int SetDIBitsToDevice(int x, int y, DWORD nWidth, DWORD nHeight, int xSrc, int ySrc, UINT uStartScan,
                                  UINT cScanLines, const void* pBits, const BITMAPINFO* pInfo, UINT uColorUse) = 0;
};

// The headless surface: accepts every picture and shows none of it.
std::unique_ptr<IDrawTarget> CreateHeadlessDrawTarget();
