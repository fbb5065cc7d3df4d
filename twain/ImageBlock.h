#pragma once
// One page's packed DIB in the application's memory, allocated through its TW_HOSTBINDING, so
// that a native transfer hands the very block the page was written into over to the application
// instead of copying it. Locked while it is held here; freed unless handed over.
#include "twain/TwainTypes.h"

#include <cstddef>
#include <cstdint>

class CImageBlock {
public:
    CImageBlock() = default;
    // Zeroed bytes from the host; invalid when the host has no memory or nBytes passes 32 bits.
    CImageBlock(const TW_HOSTBINDING& host, std::size_t nBytes);
    ~CImageBlock() { Free(); }
    CImageBlock(CImageBlock&& other) noexcept { *this = static_cast<CImageBlock&&>(other); }
    CImageBlock& operator=(CImageBlock&& other) noexcept;
    CImageBlock(const CImageBlock&) = delete;
    CImageBlock& operator=(const CImageBlock&) = delete;

    bool IsValid() const { return m_pData != nullptr; }
    std::uint8_t* GetData() const { return m_pData; }
    std::size_t GetSize() const { return m_nSize; }

    // Unlocks the block and gives its handle to the caller, who frees it; null without a block.
    TW_HANDLE HandOver();
    void Free();

private:
    TW_MEMFREEPROC m_pfnFree = nullptr;
    TW_MEMUNLOCKPROC m_pfnUnlock = nullptr;
    TW_HANDLE m_hBlock = nullptr;
    std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
