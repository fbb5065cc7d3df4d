// zavo-scan-encode IN.bmp [OUT.txt]
// Reads a 24-bit BMP file, turns it into the "scan" answer (the reduced page as JPEG in
// Base64 text) and writes that text to OUT.txt, or to standard output without one.
#include "modules/scan/ImageEncoding.h"
#include "platform/files/MappedFile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: zavo-scan-encode IN.bmp [OUT.txt]\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The page is mapped, not read: it is used once, straight from the file cache.
    CMappedFile bmp;
    if (!bmp.Open(argv[1])) {
        std::fprintf(stderr, "zavo-scan-encode: cannot read %s: %s\n", argv[1], std::strerror(bmp.GetLastError()));
        return 1;
    }
    const std::string strText = EncodeImageForResponse(bmp.GetData(), bmp.GetSize());
    bmp.Close();
    if (strText.empty()) {
        std::fprintf(stderr, "zavo-scan-encode: %s is not a readable 24-bit BMP, or encoding failed\n", argv[1]);
        return 1;
    }
    std::FILE* pOut = argc == 3 ? std::fopen(argv[2], "wb") : stdout;
    if (pOut == nullptr) {
        std::fprintf(stderr, "zavo-scan-encode: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pOut) == strText.size();
    const bool bClosed = (pOut == stdout ? std::fflush(pOut) : std::fclose(pOut)) == 0;
    if (!bWritten || !bClosed) {
        std::fputs("zavo-scan-encode: write failed\n", stderr);
        return 1;
    }
    return 0;
}
