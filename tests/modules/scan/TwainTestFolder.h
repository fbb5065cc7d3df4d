#pragma once
// A private copy of the built TWAIN manager with its own zavo-twain.ini beside it, so every test
// declares exactly the virtual sources it needs and never shares a configuration file; SANE's
// configuration is a private one naming no backend, so no scanner of the machine's is listed.
#include "platform/DynamicLibrary.h"
#include "platform/Types.h"
#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"
#include "twain/TwainTypes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace twaintest {

class TwainFolder {
public:
    explicit TwainFolder(const std::string& ini)
    {
        std::filesystem::copy_file(BinDir() + "/libzavo-twain-dsm.so", ManagerPath());
        std::ofstream(m_dir.Path() + "/zavo-twain.ini", std::ios::binary) << ini;
        // Held for the folder's life, so the manager's state outlives a session's unloading and
        // can be checked afterwards.
        m_hPinned = LoadLibrary(ManagerPath());
    }
    ~TwainFolder() { FreeLibrary(m_hPinned); }
    TwainFolder(const TwainFolder&) = delete;
    TwainFolder& operator=(const TwainFolder&) = delete;
    std::string ManagerPath() const { return m_dir.Path() + "/libzavo-twain-dsm.so"; }
    std::string MissingPath() const { return m_dir.Path() + "/no-such-manager.so"; }
    const std::string& Path() const { return m_dir.Path(); }

    // Applications that have this copy of the manager open (a released session leaves none).
    unsigned OpenApplications() const
    {
        auto count = reinterpret_cast<TW_UINT32 (*)()>(GetProcAddress(m_hPinned, "ZavoDsm_GetOpenApplicationCount"));
        return count != nullptr ? count() : 9999;
    }

    // Acquisitions this copy of the manager has started: a request refused before the scanner
    // moves starts none.
    unsigned Acquisitions() const
    {
        auto count = reinterpret_cast<TW_UINT32 (*)()>(GetProcAddress(m_hPinned, "ZavoDsm_GetAcquisitionCount"));
        return count != nullptr ? count() : 9999;
    }

    // Pages this copy of the manager's sources have delivered.
    unsigned Transfers() const
    {
        auto count = reinterpret_cast<TW_UINT32 (*)()>(GetProcAddress(m_hPinned, "ZavoDsm_GetTransferCount"));
        return count != nullptr ? count() : 9999;
    }

private:
    sanetest::PrivateConfig m_sane;
    TempDir m_dir;
    HMODULE m_hPinned = nullptr;
};

// A little-endian field of a BMP file.
inline std::uint32_t BmpField(const unsigned char* p, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    }
    return v;
}

// Blue, green, red of pixel x, y (from the top) of a 24-bit bottom-up BMP file.
inline void BmpPixel(const unsigned char* file, int x, int y, std::uint8_t bgr[3])
{
    const auto width = static_cast<std::int32_t>(BmpField(file, 18, 4));
    const auto height = static_cast<std::int32_t>(BmpField(file, 22, 4));
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const unsigned char* p = file + BmpField(file, 10, 4) + row * static_cast<std::size_t>(height - 1 - y) + 3 * x;
    std::memcpy(bgr, p, 3);
}

}  // namespace twaintest
