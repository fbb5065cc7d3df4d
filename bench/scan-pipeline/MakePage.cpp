// zavo-bench-page WIDTH HEIGHT OUT.bmp OUT.ppm
// Draws a scanned-looking page (paper tone with a little noise, lines of "text", a photo) and
// writes the same pixels as a bottom-up 24-bit BMP and as a binary PPM, so every tool of the
// benchmark gets identical input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The fixed start value makes a given size produce the same noise on every run.
std::uint32_t g_nSeed = 12345;
std::uint32_t Next()
{
    g_nSeed = g_nSeed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so the lowest eight are dropped.
    return g_nSeed >> 8;
}

// Stores the low byte first whatever the host's byte order, as BMP needs: 54 becomes 36 00 00 00
// in hex.
void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: zavo-bench-page WIDTH HEIGHT OUT.bmp OUT.ppm\n", stderr);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    // Text that is no number reads as 0 and is refused here. The upper limit also keeps the BMP
    // size, at most 1200000054 bytes, within its 32-bit field.
    if (w <= 0 || h <= 0 || w > 20000 || h > 20000) {
        std::fputs("zavo-bench-page: size out of range\n", stderr);
        return 2;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);  // top-down, RGB
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            int r = 242, g = 240, b = 232;
            const bool bPhoto = x > w / 2 && x < w * 9 / 10 && y > h / 10 && y < h / 2;
            // Text fills rows 7 to 23 of every 48.
            const bool bTextLine = (y / 24) % 2 == 0 && y % 48 > 6 && x > w / 12 && x < w * 11 / 12;
            if (bPhoto) {
                r = 60 + (x * 150 / w);
                g = 90 + (y * 120 / h);
                b = 140 + ((x + y) % 97);
            } else if (bTextLine && ((x / 9 + y / 24) * 2654435761u >> 29) < 4 && (x % 9) < 6) {
                // The hash's top three bits pick about half of the 9-pixel cells: cell sum 1 gives
                // 4 and stays blank, 2 gives 1 and is inked, in six columns of nine.
                r = g = b = 30;  // a glyph
            }
            // One draw from -4 to 4 shifts all three channels alike, so the noise adds no tint.
            const int noise = static_cast<int>(Next() % 9) - 4;
            p[0] = static_cast<unsigned char>(std::clamp(r + noise, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(g + noise, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(b + noise, 0, 255));
        }
    }

    // BMP rows are padded to four bytes: width 5 needs 15, stored as 16.
    const size_t nRow = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    // Zero filling covers the row padding and the header fields not set below.
    std::vector<unsigned char> bmp(54 + nRow * h, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(&bmp[2], static_cast<std::uint32_t>(bmp.size()));
    Put32(&bmp[10], 54);
    Put32(&bmp[14], 40);
    Put32(&bmp[18], static_cast<std::uint32_t>(w));
    // A positive height marks the rows as bottom-up.
    Put32(&bmp[22], static_cast<std::uint32_t>(h));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = &bmp[54 + nRow * (h - 1 - y)];
        const unsigned char* in = &rgb[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }

    std::FILE* pBmp = std::fopen(argv[3], "wb");
    std::FILE* pPpm = std::fopen(argv[4], "wb");
    bool bOk = pBmp != nullptr && pPpm != nullptr;
    if (bOk) {
        bOk = std::fwrite(bmp.data(), 1, bmp.size(), pBmp) == bmp.size();
        bOk = bOk && std::fprintf(pPpm, "P6\n%d %d\n255\n", w, h) > 0;
        bOk = bOk && std::fwrite(rgb.data(), 1, rgb.size(), pPpm) == rgb.size();
    }
    // fclose stands first so that it runs even after a failure; it can also report a buffered
    // write that failed.
    if (pBmp != nullptr) bOk = std::fclose(pBmp) == 0 && bOk;
    if (pPpm != nullptr) bOk = std::fclose(pPpm) == 0 && bOk;
    if (!bOk) {
        std::fputs("zavo-bench-page: cannot write the page\n", stderr);
        return 1;
    }
    return 0;
}
