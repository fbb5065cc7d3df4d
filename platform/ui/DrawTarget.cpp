/*
 * Provides a drawing surface that discards pictures yet reports success, so drawing code runs
 * unchanged without a desktop.
 */
#include "platform/ui/DrawTarget.h"

namespace {

class CHeadlessDrawTarget final : public IDrawTarget {
public:
    int SetDIBitsToDevice(int, int, DWORD, DWORD, int, int, UINT, UINT cScanLines, const void* pBits,
                          const BITMAPINFO* pInfo, UINT) override
    {
        if (pBits == nullptr || pInfo == nullptr) return 0;
        // All rows count as drawn, since 0 would mean failure.
        return static_cast<int>(cScanLines);
    }
};

}  // namespace

std::unique_ptr<IDrawTarget> CreateHeadlessDrawTarget()
{
    return std::make_unique<CHeadlessDrawTarget>();
}
