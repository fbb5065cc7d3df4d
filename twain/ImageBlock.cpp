/*
 * Keeps one locked block of host memory under a single owner, from allocation until it is freed or
 * handed over.
 */
#include "twain/ImageBlock.h"

CImageBlock::CImageBlock(const TW_HOSTBINDING& host, std::size_t nBytes)
{
    if (nBytes == 0 || nBytes > 0xFFFFFFFFu || host.MemAllocate == nullptr) return;
    TW_HANDLE hBlock = host.MemAllocate(static_cast<TW_UINT32>(nBytes));
    if (hBlock == nullptr) return;
    auto* pData = static_cast<std::uint8_t*>(host.MemLock(hBlock));
    if (pData == nullptr) {
        host.MemFree(hBlock);
        return;
    }
    // Members are set only once the lock has succeeded, so an earlier return leaves an invalid
    // block that owns nothing.
    m_pfnFree = host.MemFree;
    m_pfnUnlock = host.MemUnlock;
    m_hBlock = hBlock;
    m_pData = pData;
    m_nSize = nBytes;
}

CImageBlock& CImageBlock::operator=(CImageBlock&& other) noexcept
{
    if (this != &other) {
        // The block held so far must go back through its own host's functions before they are
        // overwritten.
        Free();
        m_pfnFree = other.m_pfnFree;
        m_pfnUnlock = other.m_pfnUnlock;
        m_hBlock = other.m_hBlock;
        m_pData = other.m_pData;
        m_nSize = other.m_nSize;
        other.m_hBlock = nullptr;
        other.m_pData = nullptr;
        other.m_nSize = 0;
    }
    return *this;
}

TW_HANDLE CImageBlock::HandOver()
{
    TW_HANDLE hBlock = m_hBlock;
    if (hBlock != nullptr) m_pfnUnlock(hBlock);
    m_hBlock = nullptr;
    m_pData = nullptr;
    m_nSize = 0;
    return hBlock;
}

void CImageBlock::Free()
{
    // HandOver unlocks and clears the members first, so a second Free finds null and does nothing.
    TW_HANDLE hBlock = HandOver();
    if (hBlock != nullptr) m_pfnFree(hBlock);
}
