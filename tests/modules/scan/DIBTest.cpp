/*
 * Checks CDIB, an in-memory bitmap, from creation and loading through copying, colour expansion
 * and drawing to the BMP file built from it. Most inputs come from MakePacked, which fills a
 * consistent PackedDib; a test may then bend a field before ToGlobal turns it into a global block,
 * which a GlobalGuard frees. Expected pixels are read back from the PackedDib itself, so its rows
 * and palette must stay as they were when the block was made. Loading has to leave the block's
 * lock count at 0, on success and on refusal alike, and a refused load has to leave the image
 * empty.
 */
#include "modules/scan/DIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A packed DIB in a global block, as a scanner driver hands it over.
struct PackedDib {
    // biSize is not taken from here: ToGlobal overwrites it in its own copy.
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> palette;
    std::vector<std::uint8_t> rows;  // as stored: bottom-up for a positive height
    // Bytes reserved for the header in the block. It must be at least 40, because ToGlobal copies
    // a whole BITMAPINFOHEADER into that space; anything beyond stays zero.
    std::uint32_t nHeaderSize = 40;
    // Must not exceed the total size, since ToGlobal subtracts it unsigned.
    std::size_t nCut = 0;  // bytes dropped from the end
    std::uint32_t nClaimedSize = 0;  // biSize to write when it should lie about the header

    // Lays out header, colour table and rows back to back in a byte vector, trims the tail, then
    // copies the result into a new block. The caller owns the handle and must free it. Each call
    // makes a separate block, so two calls give two equal inputs.
    HGLOBAL ToGlobal() const
    {
        std::vector<std::uint8_t> bytes(nHeaderSize, 0);
        BITMAPINFOHEADER h = header;
        // Only the written field lies: the table still starts at nHeaderSize, so a claimed 12 sits
        // in a header that really takes 40 bytes.
        h.biSize = nClaimedSize != 0 ? nClaimedSize : nHeaderSize;
        std::memcpy(bytes.data(), &h, sizeof h);
        const auto* pPal = reinterpret_cast<const std::uint8_t*>(palette.data());
        bytes.insert(bytes.end(), pPal, pPal + 4 * palette.size());
        bytes.insert(bytes.end(), rows.begin(), rows.end());
        bytes.resize(bytes.size() - nCut);
        HGLOBAL h1 = GlobalAlloc(GHND, bytes.size());
        std::memcpy(GlobalLock(h1), bytes.data(), bytes.size());
        // Brings the lock count back to 0, which the tests rely on when they check it after a
        // load.
        GlobalUnlock(h1);
        return h1;
    }
};

// Builds a DIB whose header, table and rows agree. A negative height gives the same rows as its
// positive twin, as only the magnitude sizes them. A test that changes the header afterwards keeps
// the old rows, which is how the mismatched cases arise.
PackedDib MakePacked(int nWidth, int nHeight, int nBitCount, int nPaletteEntries)
{
    PackedDib dib;
    dib.header.biWidth = nWidth;
    dib.header.biHeight = nHeight;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = static_cast<std::uint16_t>(nBitCount);
    // Zero stands for a full table, so an 8-bit image with 256 entries writes 0 and one with 3
    // entries writes 3.
    dib.header.biClrUsed =
        static_cast<std::uint32_t>(nPaletteEntries == CDIB::DibColorCount(nBitCount) ? 0 : nPaletteEntries);
    // RGBQUAD is ordered blue, green, red, so entry 2 is blue 2, green 102, red 198. The casts
    // wrap past a byte: entry 255 has green 99 and red 201.
    for (int i = 0; i < nPaletteEntries; ++i)
        dib.palette.push_back(RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                                      static_cast<std::uint8_t>(200 - i), 0});
    const auto nRow = CDIB::DibRowBytes(nWidth, nBitCount);
    dib.rows.resize(static_cast<std::size_t>(nRow * (nHeight < 0 ? -nHeight : nHeight)));
    // 13 is odd, so the values repeat only after 256 bytes and a shifted row shows up in a
    // comparison. Padding bytes get the pattern too.
    for (std::size_t i = 0; i < dib.rows.size(); ++i) dib.rows[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return dib;
}

// Frees the block at the end of the scope, also when an ASSERT returns early. It works on a block
// whose pages were taken as well, since the handle itself still has to be freed.
struct GlobalGuard {
    HGLOBAL h;
    ~GlobalGuard() { GlobalFree(h); }
};

struct RowCase {
    const char* name;
    int nBitCount;
    int nWidth;
    int nRowBytes;
};

class DIBRowSizeTest : public ::testing::TestWithParam<RowCase> { };

// Each width is chosen around the rounding: 33 one-bit pixels need 5 bytes and take 8, while 32
// need exactly 4 and get no padding. One 24-bit pixel needs 3 bytes and takes 4.
TEST_P(DIBRowSizeTest, RowsArePaddedToFourBytes)
{
    const auto& c = GetParam();
    CDIB dib;
    ASSERT_TRUE(dib.CreateBlank(c.nWidth, 3, c.nBitCount));
    EXPECT_EQ(dib.GetRowBytes(), c.nRowBytes);
    // The size covers the 40-byte header, 4 bytes for each table entry and the three padded rows,
    // but no file header.
    EXPECT_EQ(dib.GetImageSize(), 40 + 4 * CDIB::DibColorCount(c.nBitCount) + c.nRowBytes * 3);
    // Row 0 is the top of the picture, the last row in memory.
    EXPECT_EQ(dib.GetRow(0) - dib.GetRow(2), 2 * c.nRowBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DIBRowSizeTest,
                         ::testing::Values(RowCase{"OneBitWidth33", 1, 33, 8}, RowCase{"OneBitWidth32", 1, 32, 4},
                                           RowCase{"FourBitWidth9", 4, 9, 8}, RowCase{"EightBitWidth5", 8, 5, 8},
                                           RowCase{"TrueColorWidth1", 24, 1, 4}, RowCase{"TrueColorWidth4", 24, 4, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DIB, NewAndReleasedObjectsHoldNoImage)
{
    CDIB dib;
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetWidth(), 0);
    ASSERT_TRUE(dib.CreateBlank(4, 4, 8));
    EXPECT_FALSE(dib.IsEmpty());
    dib.Release();
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetHeight(), 0);
    // The refusals start from a released image and must leave it empty, as the last check
    // confirms.
    EXPECT_FALSE(dib.CreateBlank(0, 4, 24));
    EXPECT_FALSE(dib.CreateBlank(4, 4, 16));
    EXPECT_FALSE(dib.CreateBlank(0x7FFFFFFF, 0x7FFFFFFF, 24));  // no 64-bit overflow on the way
    EXPECT_FALSE(dib.CreateBlank(0x7FFFFFFF, 2, 24));  // past the 32-bit BMP length
    EXPECT_TRUE(dib.IsEmpty());
}

TEST(DIB, FileImageOfTrueColorImage)
{
    CDIB dib;
    ASSERT_TRUE(dib.CreateBlank(5, 3, 24));
    // Five pixels take 15 bytes, padded to 16; filling all 16 gives the padding a known value, so
    // the file's very last byte can be checked below.
    for (int j = 0; j < 3; ++j) std::memset(dib.GetRow(j), 0x10 + j, 16);
    std::unique_ptr<unsigned char[]> pFile;
    DWORD dwLength = 0;
    dib.BuildFileImage(pFile, dwLength);
    ASSERT_TRUE(pFile);
    ASSERT_EQ(dwLength, 54u + 16u * 3u);
    BITMAPFILEHEADER file;
    // Copied out rather than cast, because the byte buffer is not a BITMAPFILEHEADER object.
    std::memcpy(&file, pFile.get(), sizeof file);
    EXPECT_EQ(pFile[0], 'B');
    EXPECT_EQ(pFile[1], 'M');
    // The unary plus passes a copy of the value: the macros take references, and fields of this
    // packed header need not be aligned for one.
    EXPECT_EQ(+file.bfSize, dwLength);
    EXPECT_EQ(+file.bfReserved1, 0);
    EXPECT_EQ(+file.bfReserved2, 0);
    EXPECT_EQ(+file.bfOffBits, 54u);
    EXPECT_EQ(std::memcmp(pFile.get() + 14, dib.GetInfo(), 40), 0);
    // Rows in the file are bottom-up: the first one is the picture's last.
    EXPECT_EQ(pFile[54], 0x12);
    EXPECT_EQ(pFile[dwLength - 1], 0x10);
}

TEST(DIB, FileImageOfPaletteImageOffsetsPastTable)
{
    CDIB dib;
    ASSERT_TRUE(dib.CreateBlank(3, 2, 8));
    std::unique_ptr<unsigned char[]> pFile;
    DWORD dwLength = 0;
    dib.BuildFileImage(pFile, dwLength);
    BITMAPFILEHEADER file;
    std::memcpy(&file, pFile.get(), sizeof file);
    EXPECT_EQ(+file.bfOffBits, 54u + 1024u);
    EXPECT_EQ(dwLength, 54u + 1024u + 4u * 2u);

    CDIB empty;
    // Both outputs still hold the previous file here, so this shows that an empty image clears
    // them instead of leaving them alone.
    empty.BuildFileImage(pFile, dwLength);
    EXPECT_FALSE(pFile);
    EXPECT_EQ(dwLength, 0u);
}

TEST(DIB, LoadsPackedDibWithShortColourTable)
{
    // Three entries where 8 bits allow 256: the header says biClrUsed 3 and the rows begin at 40 +
    // 12 bytes. The loaded image widens the table to 256 entries and resets biClrUsed to 0.
    PackedDib packed = MakePacked(6, 4, 8, 3);
    GlobalGuard g{packed.ToGlobal()};
    CDIB dib;
    ASSERT_TRUE(dib.LoadFromGlobal(g.h));
    EXPECT_EQ(GlobalLockCount(g.h), 0);
    EXPECT_EQ(dib.GetWidth(), 6);
    EXPECT_EQ(dib.GetHeight(), 4);
    EXPECT_EQ(dib.GetBitCount(), 8);
    EXPECT_EQ(dib.GetPalette()[2].rgbRed, 198);
    EXPECT_EQ(dib.GetPalette()[3].rgbRed, 0);  // not carried: zero
    EXPECT_EQ(dib.GetPalette()[255].rgbGreen, 0);
    EXPECT_EQ(dib.GetInfo()->biClrUsed, 0u);
    // Rows follow the 3 carried entries, bottom-up.
    EXPECT_EQ(std::memcmp(dib.GetRow(3), packed.rows.data(), packed.rows.size()), 0);
}

TEST(DIB, LoadsLongerHeaderAndTopDownRows)
{
    // Each row is 6 bytes padded to 8, so the picture's third row starts at byte 16 of the stored
    // rows. The height is negated only after the rows are made.
    PackedDib packed = MakePacked(2, 3, 24, 0);
    packed.nHeaderSize = 124;
    packed.header.biHeight = -3;
    GlobalGuard g{packed.ToGlobal()};
    CDIB dib;
    ASSERT_TRUE(dib.LoadFromGlobal(g.h));
    EXPECT_EQ(dib.GetHeight(), 3);
    EXPECT_EQ(dib.GetInfo()->biSize, 40u);
    EXPECT_EQ(dib.GetInfo()->biHeight, 3);
    // The first row in memory of a top-down DIB is the top of the picture.
    EXPECT_EQ(std::memcmp(dib.GetRow(0), packed.rows.data(), 8), 0);
    EXPECT_EQ(std::memcmp(dib.GetRow(2), packed.rows.data() + 16, 8), 0);
}

struct TakeCase {
    const char* name;
    int nWidth, nHeight, nBitCount, nPaletteEntries;
    bool bPagesTaken;  // the block's own pages become the image
};

class DIBTakeTest : public ::testing::TestWithParam<TakeCase> { };

// Whether this system's blocks can give their pages away at all (Windows' are the system's own:
// they are copied there).
bool SystemGivesPages()
{
    // Large enough to be a block of its own pages where the system has such blocks, so a refusal
    // here speaks for the system and not for the size.
    HGLOBAL h = GlobalAlloc(GHND, std::size_t{4} << 20);
    const bool bGiven = static_cast<bool>(GlobalDetachPages(h));
    GlobalFree(h);
    return bGiven;
}

// Taking a block must give exactly what loading it gives, whether the pages move or are copied,
// and the image's own BMP file must be the one a copy would build.
TEST_P(DIBTakeTest, TakingGivesWhatLoadingGives)
{
    const TakeCase& c = GetParam();
    PackedDib packed = MakePacked(c.nWidth, c.nHeight, c.nBitCount, c.nPaletteEntries);
    GlobalGuard gLoaded{packed.ToGlobal()};
    GlobalGuard gTaken{packed.ToGlobal()};
    // Read before the take, which may bring it to 0. The block is asked for its size because
    // GlobalSize may report more than was requested.
    const std::size_t nBlock = GlobalSize(gTaken.h);
    CDIB loaded, taken;
    ASSERT_TRUE(loaded.LoadFromGlobal(gLoaded.h));
    ASSERT_TRUE(taken.TakeFromGlobal(gTaken.h));
    // A size of 0 shows that the pages left the block; an unchanged size shows that the image made
    // a copy.
    EXPECT_EQ(GlobalSize(gTaken.h), c.bPagesTaken && SystemGivesPages() ? 0u : nBlock);
    EXPECT_EQ(GlobalLockCount(gTaken.h), 0);

    std::unique_ptr<unsigned char[]> pExpected;
    DWORD dwExpected = 0;
    loaded.BuildFileImage(pExpected, dwExpected);
    ASSERT_TRUE(pExpected);
    CDIB moved;
    // Moving the image between objects first checks that the file can still be made from it by its
    // new owner.
    ASSERT_TRUE(moved.TakeFrom(taken));
    EXPECT_TRUE(taken.IsEmpty());
    PageBuffer pFile;
    DWORD dwLength = 0;
    moved.TakeFileImage(pFile, dwLength);
    ASSERT_TRUE(pFile);
    ASSERT_EQ(dwLength, dwExpected);
    EXPECT_EQ(std::memcmp(pFile.get(), pExpected.get(), dwLength), 0);
    EXPECT_TRUE(moved.IsEmpty()) << "the image became the file";
    // A second take finds no image and must clear the file and length left by the first.
    moved.TakeFileImage(pFile, dwLength);
    EXPECT_FALSE(pFile);
    EXPECT_EQ(dwLength, 0u);
}

// 600 x 200 x 3 bytes and more are blocks of their own pages; smaller ones are heap memory.
INSTANTIATE_TEST_SUITE_P(Blocks, DIBTakeTest,
                         ::testing::Values(TakeCase{"LargeTrueColour", 600, 200, 24, 0, true},
                                           TakeCase{"LargeGreyFullTable", 900, 400, 8, 256, true},
                                           TakeCase{"LargeShortTable", 900, 400, 8, 3, false},
                                           TakeCase{"LargeLineArt", 4000, 600, 1, 2, true},
                                           TakeCase{"Small", 20, 10, 24, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The block is as large as the one whose pages are taken in LargeTrueColour, so size cannot be the
// reason for the copy. Each pass has one obstacle: a 40-byte header with height -200, then a
// 124-byte header with height 200. Both end as a bottom-up image with a 40-byte header.
TEST(DIB, TakingATopDownOrLongHeaderedBlockCopiesIt)
{
    for (std::uint32_t nHeaderSize : {40u, 124u}) {
        PackedDib packed = MakePacked(600, 200, 24, 0);
        packed.nHeaderSize = nHeaderSize;
        packed.header.biHeight = nHeaderSize == 40 ? -200 : 200;
        GlobalGuard g{packed.ToGlobal()};
        const std::size_t nBlock = GlobalSize(g.h);
        CDIB dib;
        ASSERT_TRUE(dib.TakeFromGlobal(g.h)) << nHeaderSize;
        EXPECT_EQ(GlobalSize(g.h), nBlock) << nHeaderSize;
        EXPECT_EQ(dib.GetInfo()->biHeight, 200);
        EXPECT_EQ(dib.GetInfo()->biSize, 40u);
    }
}

struct RefuseCase {
    const char* name;
    PackedDib dib;
};

// Takes the DIB by value and returns the changed copy, so a case can break one field of an
// otherwise consistent DIB inside the parameter list. The plain function pointer accepts only
// lambdas without captures.
PackedDib With(PackedDib dib, void (*change)(PackedDib&))
{
    change(dib);
    return dib;
}

class DIBRefuseTest : public ::testing::TestWithParam<RefuseCase> { };

TEST_P(DIBRefuseTest, RefusedAndLeftEmpty)
{
    GlobalGuard g{GetParam().dib.ToGlobal()};
    CDIB dib;
    // Starts with an image in place, so that being empty afterwards proves the refused load
    // dropped it.
    ASSERT_TRUE(dib.CreateBlank(2, 2, 24));
    EXPECT_FALSE(dib.LoadFromGlobal(g.h));
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(GlobalLockCount(g.h), 0);
}

// The cut cases remove bytes from the end, where the rows are. TableCutShort has one 4-byte row,
// so dropping 8 bytes removes that row and the last of the 256 table entries. HugeHeight and
// WidestAndTallest change the header after the rows were made, so the block holds one small row
// against an enormous claim.
INSTANTIATE_TEST_SUITE_P(
    Cases, DIBRefuseTest,
    ::testing::Values(
        RefuseCase{"Compressed", With(MakePacked(4, 4, 8, 256), [](PackedDib& d) { d.header.biCompression = 1; })},
        RefuseCase{"SixteenBits", MakePacked(4, 4, 16, 0)}, RefuseCase{"ThirtyTwoBits", MakePacked(4, 4, 32, 0)},
        RefuseCase{"TwoBits", MakePacked(4, 4, 2, 0)},
        RefuseCase{"RowsCutShort", With(MakePacked(4, 4, 24, 0), [](PackedDib& d) { d.nCut = 1; })},
        RefuseCase{"TableCutShort", With(MakePacked(4, 1, 8, 256), [](PackedDib& d) { d.nCut = 8; })},
        RefuseCase{"ZeroWidth", MakePacked(0, 4, 24, 0)}, RefuseCase{"ZeroHeight", MakePacked(4, 0, 24, 0)},
        RefuseCase{"HugeHeight", With(MakePacked(4, 1, 24, 0), [](PackedDib& d) { d.header.biHeight = 0x7FFFFFFF; })},
        // Row bytes times height would overflow a 64-bit product (found by fuzz_dib_global).
        RefuseCase{"WidestAndTallest", With(MakePacked(4, 1, 24, 0),
                                            [](PackedDib& d) {
                                                d.header.biWidth = 0x7FFFFFFF;
                                                d.header.biHeight = 0x7FFFFFFF;
                                            })},
        RefuseCase{"HeaderSizeBelow40", With(MakePacked(4, 4, 24, 0), [](PackedDib& d) { d.nClaimedSize = 12; })},
        RefuseCase{"HeaderSizeBeyondBlock",
                   With(MakePacked(4, 4, 24, 0), [](PackedDib& d) { d.nClaimedSize = 100000; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DIB, RefusesNullHandleAndTinyBlock)
{
    CDIB dib;
    EXPECT_FALSE(dib.LoadFromGlobal(nullptr));
    // 20 bytes cannot hold the 40-byte header, so there is not even a complete header to read.
    GlobalGuard g{GlobalAlloc(GHND, 20)};
    EXPECT_FALSE(dib.LoadFromGlobal(g.h));
    EXPECT_EQ(GlobalLockCount(g.h), 0);
}

TEST(DIB, CopyFromIsByteForByte)
{
    PackedDib packed = MakePacked(7, 5, 24, 0);
    GlobalGuard g{packed.ToGlobal()};
    CDIB source, copy;
    ASSERT_TRUE(source.LoadFromGlobal(g.h));
    ASSERT_TRUE(copy.CopyFrom(source));
    ASSERT_EQ(copy.GetImageSize(), source.GetImageSize());
    // Header, table and rows lie in one piece from GetInfo on, so a single comparison covers them,
    // with the 3 padding bytes of each row included.
    EXPECT_EQ(std::memcmp(copy.GetInfo(), source.GetInfo(), static_cast<size_t>(source.GetImageSize())), 0);
    CDIB empty;
    // A failed copy does not keep the target's earlier picture.
    EXPECT_FALSE(copy.CopyFrom(empty));
    EXPECT_TRUE(copy.IsEmpty());
}

struct ExpandCase {
    const char* name;
    int nBitCount;
    int nWidth;
};

class DIBExpandTest : public ::testing::TestWithParam<ExpandCase> { };

// Works out each pixel's table index independently of ExpandToTrueColor and compares the colours.
// The table is always full, so no index can run past it.
TEST_P(DIBExpandTest, EachPixelTakesItsTableColour)
{
    const auto& c = GetParam();
    const int nColors = CDIB::DibColorCount(c.nBitCount);
    PackedDib packed = MakePacked(c.nWidth, 3, c.nBitCount, nColors);
    GlobalGuard g{packed.ToGlobal()};
    CDIB source, target;
    ASSERT_TRUE(source.LoadFromGlobal(g.h));
    ASSERT_TRUE(ExpandToTrueColor(source, target));
    ASSERT_EQ(target.GetBitCount(), 24);
    ASSERT_EQ(target.GetWidth(), c.nWidth);
    ASSERT_EQ(target.GetHeight(), 3);
    for (int j = 0; j < 3; ++j) {
        const std::uint8_t* in = source.GetRow(j);
        const std::uint8_t* out = target.GetRow(j);
        for (int x = 0; x < c.nWidth; ++x) {
            int index;
            // The leftmost pixel is in the highest bits. With 1 bit, pixel 10 is in byte 1 after a
            // shift by 5; with 4 bits, even pixels use the upper half of the byte. Widths 33 and 9
            // end on a byte that is only partly used.
            if (c.nBitCount == 1)
                index = (in[x / 8] >> (7 - x % 8)) & 1;
            else if (c.nBitCount == 4)
                index = x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15;
            else
                index = in[x];
            const RGBQUAD& q = packed.palette[static_cast<size_t>(index)];
            ASSERT_EQ(out[3 * x], q.rgbBlue) << j << "," << x;
            ASSERT_EQ(out[3 * x + 1], q.rgbGreen);
            ASSERT_EQ(out[3 * x + 2], q.rgbRed);
        }
        // Each case has padding to check: 33 pixels make 99 bytes in a row of 100, 9 make 27 in
        // 28, and 7 make 21 in 24.
        for (int k = 3 * c.nWidth; k < target.GetRowBytes(); ++k) EXPECT_EQ(out[k], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DIBExpandTest,
                         ::testing::Values(ExpandCase{"OneBit", 1, 33}, ExpandCase{"FourBit", 4, 9},
                                           ExpandCase{"EightBit", 8, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DIB, ExpandsGreyscaleToItsPaletteBytes)
{
    PackedDib packed = MakePacked(2, 1, 8, 256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        packed.palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
    }
    // Two pixels and two padding bytes; only the six colour bytes are compared.
    packed.rows = {0x00, 0xFE, 0, 0};
    GlobalGuard g{packed.ToGlobal()};
    CDIB source, target;
    ASSERT_TRUE(source.LoadFromGlobal(g.h));
    ASSERT_TRUE(ExpandToTrueColor(source, target));
    const std::uint8_t expected[] = {0, 0, 0, 0xFE, 0xFE, 0xFE};
    EXPECT_EQ(std::memcmp(target.GetRow(0), expected, 6), 0);
}

// Stands in for a device and keeps the arguments of the last call. The stored pointers are
// borrowed from the drawn image and are valid only as long as it is.
class RecordingTarget : public IDrawTarget {
public:
    int SetDIBitsToDevice(int x, int y, DWORD w, DWORD h, int xSrc, int ySrc, UINT uStart, UINT cLines,
                          const void* pBits, const BITMAPINFO* pInfo, UINT uUse) override
    {
        args = {x,
                y,
                static_cast<int>(w),
                static_cast<int>(h),
                xSrc,
                ySrc,
                static_cast<int>(uStart),
                static_cast<int>(cLines),
                static_cast<int>(uUse)};
        bits = pBits;
        info = pInfo;
        // Reports every line passed as drawn, so DrawTo returning 8 means that it handed over the
        // whole image and not just the 5 rows wanted.
        return static_cast<int>(cLines);
    }
    std::vector<int> args;
    const void* bits = nullptr;
    const BITMAPINFO* info = nullptr;
};

TEST(DIB, DrawToCopiesUnscaledFromBottomCountedRow)
{
    CDIB dib;
    ASSERT_TRUE(dib.CreateBlank(10, 8, 24));
    RecordingTarget target;
    // The source row 2 is counted from the top, while the device call counts from the bottom: 8
    // rows less 5 drawn less 2 skipped gives 1.
    EXPECT_EQ(dib.DrawTo(&target, 1, 2, 6, 5, 3, 2), 8);
    EXPECT_EQ(target.args, (std::vector<int>{1, 2, 6, 5, 3, 8 - 5 - 2, 0, 8, static_cast<int>(DIB_RGB_COLORS)}));
    // The picture's last row is the first in memory, where the bits of a bottom-up DIB begin.
    EXPECT_EQ(target.bits, static_cast<const void*>(dib.GetRow(7)));
    EXPECT_EQ(&target.info->bmiHeader, dib.GetInfo());

    auto headless = CreateHeadlessDrawTarget();
    EXPECT_EQ(dib.DrawTo(headless.get(), 0, 0, 10, 8, 0, 0), 8);
    CDIB empty;
    EXPECT_EQ(empty.DrawTo(&target, 0, 0, 1, 1, 0, 0), 0);
}

}  // namespace
