#pragma once
// The imaging kit's picture: 24-bit pixels in blue, green, red order (as BMP files and DIBs
// hold them), or 8-bit grey ones (one channel), reached row by row from the top. It either owns its pixels or views
// pixels that belong to someone else (the BMP file bytes it was read from), so a large page is never copied.
#include <cstddef>
#include <cstdint>
#include <memory>

class CBgrImage {
public:
    bool IsValid() const { return m_pTop != nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Bytes per pixel: 3 (blue, green, red) or 1 (grey).
    int GetChannels() const { return m_nChannels; }
    // Distance in bytes from one row to the next one down; negative for bottom-up storage.
    std::ptrdiff_t GetStride() const { return m_nStride; }
    const std::uint8_t* GetRow(int y) const { return m_pTop + m_nStride * y; }
    std::uint8_t* GetMutableRow(int y) { return m_pOwned ? const_cast<std::uint8_t*>(GetRow(y)) : nullptr; }

    // Owned pixels, rows of exactly channels x width bytes, contents not initialised.
    bool Allocate(int nWidth, int nHeight, int nChannels = 3);
    // Pixels owned by the caller, who keeps them alive while this image is used.
    void View(const std::uint8_t* pTop, int nWidth, int nHeight, std::ptrdiff_t nStride, int nChannels = 3);
    void Release();

private:
    std::unique_ptr<std::uint8_t[]> m_pOwned;
    const std::uint8_t* m_pTop = nullptr;
    std::ptrdiff_t m_nStride = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nChannels = 3;
};
