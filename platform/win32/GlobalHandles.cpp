/*
 * Thin wrappers that pass opaque handles straight to the system's global-memory calls, with no
 * null checks of their own.
 */
#include "platform/win32/GlobalHandles.h"

#include "platform/win32/Win32.h"

namespace win32 {

void* GlobalAllocate(unsigned uFlags, std::size_t nBytes)
{
    return ::GlobalAlloc(uFlags, nBytes);
}

void* GlobalLockBlock(void* hMem)
{
    return ::GlobalLock(hMem);
}

bool GlobalUnlockBlock(void* hMem)
{
    // False also when this call released the last lock, since the system returns zero then too.
    return ::GlobalUnlock(hMem) != FALSE;
}

std::size_t GlobalBlockSize(void* hMem)
{
    return ::GlobalSize(hMem);
}

int GlobalBlockLocks(void* hMem)
{
    const UINT uFlags = ::GlobalFlags(hMem);
    return uFlags == GMEM_INVALID_HANDLE ? 0 : static_cast<int>(uFlags & GMEM_LOCKCOUNT);
}

bool GlobalBlockValid(void* hMem)
{
    return ::GlobalFlags(hMem) != GMEM_INVALID_HANDLE;
}

void* GlobalFreeBlock(void* hMem)
{
    return ::GlobalFree(hMem);
}

}  // namespace win32
