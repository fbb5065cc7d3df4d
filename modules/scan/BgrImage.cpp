/*
 * Sets an image up over memory it allocates or over a caller's rows, releasing the old picture
 * first, so that bad arguments or a failed allocation leave it invalid with a null m_pTop.
 */
#include "modules/scan/BgrImage.h"

#include <new>

bool CBgrImage::Allocate(int nWidth, int nHeight, int nChannels)
{
    Release();
    if (nWidth <= 0 || nHeight <= 0 || (nChannels != 1 && nChannels != 3)) return false;
    // Rows are unpadded: 5 pixels of 3 channels give 15 bytes.
    const std::size_t nStride = static_cast<std::size_t>(nWidth) * nChannels;
    m_pOwned.reset(new (std::nothrow) std::uint8_t[nStride * static_cast<std::size_t>(nHeight)]);
    if (!m_pOwned) return false;
    m_pTop = m_pOwned.get();
    m_nStride = static_cast<std::ptrdiff_t>(nStride);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nChannels = nChannels;
    return true;
}

void CBgrImage::View(const std::uint8_t* pTop, int nWidth, int nHeight, std::ptrdiff_t nStride, int nChannels)
{
    // Owned pixels are freed here, so pTop must not point into them.
    Release();
    if (pTop == nullptr || nWidth <= 0 || nHeight <= 0 || (nChannels != 1 && nChannels != 3)) return;
    m_nChannels = nChannels;
    m_pTop = pTop;
    m_nStride = nStride;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

void CBgrImage::Release()
{
    m_pOwned.reset();
    m_pTop = nullptr;
    m_nStride = 0;
    m_nWidth = m_nHeight = 0;
    m_nChannels = 3;
}
