#pragma once
// Movable global memory as the TWAIN session hands images over: a handle to one owned block
// that knows its size. On Linux the block never moves; locking only counts, so a handle can be
// checked for balanced Lock/Unlock in tests. Large blocks (scanned pages) are pages of their
// own (platform/PageMemory.h): freed, they go back to the system at once, and their pages can be
// taken over by the block's receiver instead of copied. On Windows the handles are the system's own.
#include "platform/PageMemory.h"
#include "platform/Types.h"

#include <cstddef>

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of nBytes (zeroed with GMEM_ZEROINIT); null when memory is short.
HGLOBAL GlobalAlloc(UINT uFlags, std::size_t nBytes);
// The block's first byte (null for a null handle); counts one lock.
void* GlobalLock(HGLOBAL hMem);
// Drops one lock; true while the block stays locked, false when it is now unlocked (or was not).
bool GlobalUnlock(HGLOBAL hMem);
// The size asked for at allocation; 0 for a null handle.
std::size_t GlobalSize(HGLOBAL hMem);
// Locks currently held (for checks and tests).
int GlobalLockCount(HGLOBAL hMem);
// Frees the block; returns null, as every caller expects after a successful free.
HGLOBAL GlobalFree(HGLOBAL hMem);
// Takes the pages of a large, unlocked block, which keeps no memory afterwards (size 0, nothing
// to lock) and is still freed with GlobalFree. Null for a small or locked block, and on Windows,
// whose blocks are the system's: the caller copies then.
PageBuffer GlobalDetachPages(HGLOBAL hMem);
