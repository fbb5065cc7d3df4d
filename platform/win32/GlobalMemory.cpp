#include "platform/GlobalMemory.h"

#include "platform/win32/GlobalHandles.h"

// A handle is the system's own, so blocks cross to and from TWAIN data sources as they are; the
// block type stays opaque here.

namespace {
void* System(HGLOBAL h)
{
    return reinterpret_cast<void*>(h);
}
}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t nBytes)
{
    return reinterpret_cast<HGLOBAL>(win32::GlobalAllocate(uFlags, nBytes));
}

void* GlobalLock(HGLOBAL hMem)
{
    if (hMem == nullptr) {
        return nullptr;
    }
    void* p = win32::GlobalLockBlock(System(hMem));
    if (p == nullptr && win32::GlobalBlockSize(System(hMem)) == 0 && win32::GlobalBlockValid(System(hMem))) {
        // The system gives a movable block of no bytes no address; callers get one to hold.
        static unsigned char s_empty;
        return &s_empty;
    }
    return p;
}

bool GlobalUnlock(HGLOBAL hMem)
{
    return hMem != nullptr && win32::GlobalUnlockBlock(System(hMem));
}

std::size_t GlobalSize(HGLOBAL hMem)
{
    return hMem == nullptr ? 0 : win32::GlobalBlockSize(System(hMem));
}

int GlobalLockCount(HGLOBAL hMem)
{
    return hMem == nullptr ? 0 : win32::GlobalBlockLocks(System(hMem));
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    if (hMem != nullptr) {
        win32::GlobalFreeBlock(System(hMem));
    }
    return nullptr;
}

PageBuffer GlobalDetachPages(HGLOBAL /*hMem*/)
{
    return {};
}
