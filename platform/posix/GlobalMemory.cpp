#include "platform/GlobalMemory.h"

#include <cstdlib>
#include <new>

namespace {
// From here on a block is pages of its own rather than heap memory.
constexpr std::size_t kPagedBlockBytes = 256 * 1024;
}  // namespace

struct GlobalBlock {
    std::size_t nSize = 0;
    int nLockCount = 0;
    void* pData = nullptr;
    PageBuffer pages;  // the memory of a large block; empty for a small one
};

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t nBytes)
{
    auto* pBlock = new (std::nothrow) GlobalBlock;
    if (pBlock == nullptr) return nullptr;
    // One byte at least, so a zero-size block still has an address to lock.
    const std::size_t nAlloc = nBytes == 0 ? 1 : nBytes;
    if (nAlloc >= kPagedBlockBytes) {
        pBlock->pages = AllocatePages(nAlloc);  // new pages are zeroed anyway
        pBlock->pData = pBlock->pages.get();
    } else {
        pBlock->pData = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, nAlloc) : std::malloc(nAlloc);
    }
    if (pBlock->pData == nullptr) {
        delete pBlock;
        return nullptr;
    }
    pBlock->nSize = nBytes;
    return pBlock;
}

void* GlobalLock(HGLOBAL hMem)
{
    if (hMem == nullptr) return nullptr;
    ++hMem->nLockCount;
    return hMem->pData;
}

bool GlobalUnlock(HGLOBAL hMem)
{
    if (hMem == nullptr || hMem->nLockCount == 0) return false;
    return --hMem->nLockCount > 0;
}

std::size_t GlobalSize(HGLOBAL hMem)
{
    return hMem == nullptr ? 0 : hMem->nSize;
}

int GlobalLockCount(HGLOBAL hMem)
{
    return hMem == nullptr ? 0 : hMem->nLockCount;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    if (hMem != nullptr) {
        if (!hMem->pages) std::free(hMem->pData);
        delete hMem;
    }
    return nullptr;
}

PageBuffer GlobalDetachPages(HGLOBAL hMem)
{
    if (hMem == nullptr || !hMem->pages || hMem->nLockCount != 0) return {};
    hMem->pData = nullptr;
    hMem->nSize = 0;
    return std::move(hMem->pages);
}
