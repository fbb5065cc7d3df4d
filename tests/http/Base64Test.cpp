/*
 * Checks the Base64 encoder against exact lengths, fixed texts and OpenSSL's decoder, and the two
 * decoders against valid and broken input. The table-driven suites take their rows as EncodeCase
 * or DecodeCase. DecodeCase serves both the lenient DecodeBase64 and the strict DecodeBase64Token,
 * so their rules can be compared row by row.
 */
#include "http/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The C++ standard fixes mt19937's output for a given seed, so the same length and seed give the
// same bytes on each run and a failure can be repeated.
std::string Bytes(size_t n, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string Strip(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// OpenSSL's block decoder as the independent reader; it wants whole groups without line breaks.
std::string OpenSslDecode(const std::string& text)
{
    const std::string flat = Strip(text);
    std::vector<unsigned char> out(flat.size() / 4 * 3 + 3);
    // EVP_DecodeBlock counts padding as decoded zero bytes, so n is a multiple of three: "Zg=="
    // gives 3, and the two checks below take one off per trailing "=", leaving 1.
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(flat.data()), static_cast<int>(flat.size()));
    if (n < 0) return "<error>";
    size_t len = static_cast<size_t>(n);
    if (!flat.empty() && flat.back() == '=') --len;
    if (flat.size() > 1 && flat[flat.size() - 2] == '=') --len;
    return std::string(reinterpret_cast<char*>(out.data()), len);
}

struct EncodeCase {
    const char* name;
    size_t nBytes;
    DWORD dwFlags;
    // The capacity the encoder asks for, not the size of the text: without BASE64_NO_CRLF the rows
    // put it two above the padded text, and BASE64_NO_PAD does not lower it.
    int nBound;  // Base64EncodedLength
    std::string strText;  // expected text; "" with nLength set means only the length is checked
    int nLength;
};

class Base64EncodeTest : public ::testing::TestWithParam<EncodeCase> { };

TEST_P(Base64EncodeTest, LengthAndText)
{
    const auto& c = GetParam();
    // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8", so the two-byte rows
    // cover both symbols that differ in the URL-safe alphabet.
    const std::string src = c.nBytes == 2 ? std::string("\xFB\xFF", 2) : Bytes(c.nBytes);
    EXPECT_EQ(Base64EncodedLength(static_cast<int>(c.nBytes), c.dwFlags), c.nBound);
    const std::string text = EncodeBase64(src, c.dwFlags);
    EXPECT_EQ(static_cast<int>(text.size()), c.nLength);
    if (!c.strText.empty()) {
        EXPECT_EQ(text, c.strText);
    }
}

// 57 bytes make 19 groups or 76 characters, one full line; its CR LF gives 78 and the bound is 80.
// 85 bytes make 29 groups or 116 characters with one break after the first 76, hence 118.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64EncodeTest,
    ::testing::Values(EncodeCase{"Empty", 0, 0, 2, "", 0}, EncodeCase{"EmptyNoCrLf", 0, BASE64_NO_CRLF, 0, "", 0},
                      EncodeCase{"TwoBytes", 2, 0, 6, "+/8=", 4},
                      EncodeCase{"TwoBytesNoPad", 2, BASE64_NO_PAD, 6, "+/8", 3},
                      EncodeCase{"TwoBytesNoPadNoCrLf", 2, BASE64_NO_PAD | BASE64_NO_CRLF, 4, "+/8", 3},
                      EncodeCase{"OneFullLine", 57, 0, 80, "", 78}, EncodeCase{"OneLineAndTwoBytes", 58, 0, 84, "", 82},
                      EncodeCase{"OneLineNoCrLf", 57, BASE64_NO_CRLF, 76, "", 76},
                      EncodeCase{"TwoFullLines", 114, 0, 158, "", 156},
                      EncodeCase{"LineAndAHalf", 85, 0, 120, "", 118}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, LinesOf76JoinedByCrLfAndTailAloneAfterFullLines)
{
    const std::string src = Bytes(58);
    const std::string text = EncodeBase64(src, 0);
    ASSERT_EQ(text.size(), 82u);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    // The 58th byte starts a group of its own at offset 78: two characters, then the two "=" at
    // offset 80.
    EXPECT_EQ(text.substr(80), "==");
    EXPECT_EQ(text.find('\r', 78), std::string::npos);

    // 57 bytes: the full line keeps its CR LF, nothing follows it.
    const std::string full = EncodeBase64(Bytes(57), 0);
    EXPECT_EQ(full.substr(76), "\r\n");
    // 60 bytes: 20 groups, the 20th starts the second line and the text ends without CR LF.
    const std::string longer = EncodeBase64(Bytes(60), 0);
    EXPECT_EQ(longer.size(), 82u);
    EXPECT_EQ(longer.substr(76, 2), "\r\n");
    EXPECT_NE(longer.back(), '\n');
}

TEST(Base64, KnownTexts)
{
    EXPECT_EQ(EncodeBase64("f", 0), "Zg==");
    EXPECT_EQ(EncodeBase64("fo", 0), "Zm8=");
    EXPECT_EQ(EncodeBase64("foo", 0), "Zm9v");
    EXPECT_EQ(EncodeBase64("foobar", BASE64_NO_CRLF), "Zm9vYmFy");
    EXPECT_EQ(EncodeBase64("f", BASE64_NO_PAD), "Zg");
}

TEST(Base64, RoundTripThroughOpenSslAndBoundHolds)
{
    // BASE64_NO_PAD is left out because OpenSslDecode needs whole groups. At 700 bytes the text
    // has twelve full lines and a partial one.
    for (DWORD flags : {DWORD{0}, BASE64_NO_CRLF}) {
        for (size_t n = 0; n <= 700; ++n) {
            const std::string src = Bytes(n, static_cast<unsigned>(n));
            const std::string text = EncodeBase64(src, flags);
            ASSERT_LE(static_cast<int>(text.size()), Base64EncodedLength(static_cast<int>(n), flags)) << n;
            ASSERT_EQ(OpenSslDecode(text), src) << "n=" << n << " flags=" << flags;
            std::string back;
            ASSERT_TRUE(DecodeBase64(text, back));
            ASSERT_EQ(back, src);
        }
    }
}

TEST(Base64, NoPadDecodesWithOurDecoders)
{
    // These lengths pass through all three remainders modulo 3, so tails of two and of three
    // characters without "=" are read back.
    for (size_t n = 0; n <= 64; ++n) {
        const std::string src = Bytes(n, 99);
        const std::string text = EncodeBase64(src, BASE64_NO_PAD | BASE64_NO_CRLF);
        EXPECT_EQ(text.find('='), std::string::npos);
        std::string back;
        ASSERT_TRUE(DecodeBase64Token(text, back)) << n;
        EXPECT_EQ(back, src);
    }
}

TEST(Base64, EncoderRefusesMissingArgumentsAndSmallBuffers)
{
    const unsigned char src[3] = {1, 2, 3};
    char dst[16];
    // len carries the capacity in and the text length out, so it is set again before each call
    // that depends on it.
    int len = sizeof dst;
    EXPECT_FALSE(EncodeBase64(nullptr, 3, dst, &len, 0));
    EXPECT_FALSE(EncodeBase64(src, 3, nullptr, &len, 0));
    EXPECT_FALSE(EncodeBase64(src, 3, dst, nullptr, 0));
    len = Base64EncodedLength(3, 0) - 1;  // 5: room for the text, but below the bound
    EXPECT_FALSE(EncodeBase64(src, 3, dst, &len, 0));
    len = Base64EncodedLength(3, 0);
    ASSERT_TRUE(EncodeBase64(src, 3, dst, &len, 0));
    EXPECT_EQ(std::string(dst, len), "AQID");
}

TEST(Base64, LengthLimit)
{
    // 536870911 is 2^29 - 1, the greatest length whose fourfold still fits a signed 32-bit int.
    // The limit can be tested without a buffer of that size, as this call works on the length
    // alone.
    EXPECT_NO_THROW(Base64EncodedLength(536870911, 0));
    EXPECT_THROW(Base64EncodedLength(536870912, 0), std::length_error);
    EXPECT_THROW(Base64EncodedLength(-1, 0), std::length_error);
}

struct DecodeCase {
    const char* name;
    std::string strText;
    bool bOk;
    std::string strBytes;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(Base64DecodeTest, StandardSkipsOutsideAlphabet)
{
    const auto& c = GetParam();
    std::string out;
    EXPECT_EQ(DecodeBase64(c.strText, out), c.bOk);
    EXPECT_EQ(out, c.strBytes);
}

// Characters outside the standard alphabet are dropped and the remaining bits joined. "Zg==Zg=="
// is read as "ZgZg", values 25, 32, 25, 32, which regroup to the bytes 66 06 60 in hex. In "Zm9vY"
// the last character brings six bits, too few for a byte, yet the call still succeeds.
INSTANTIATE_TEST_SUITE_P(Cases, Base64DecodeTest,
                         ::testing::Values(DecodeCase{"Empty", "", true, ""},
                                           DecodeCase{"Basic", "dXNlcjpwYXNz", true, "user:pass"},
                                           DecodeCase{"Padded", "Zm8=", true, "fo"},
                                           DecodeCase{"Unpadded", "Zm8", true, "fo"},
                                           DecodeCase{"LineBreaksAndSpaces", "Zm9v\r\nYm Fy", true, "foobar"},
                                           // "=" carries no stop: the bits run on as if it were absent.
                                           DecodeCase{"PaddingInsideIsSkipped", "Zg==Zg==", true, "f\x06`"},
                                           DecodeCase{"UrlSafeCharactersAreSkipped", "-_Zm9v", true, "foo"},
                                           DecodeCase{"OnlyJunk", "!!==", true, ""},
                                           DecodeCase{"LoneCharacterMakesNoByte", "Zm9vY", true, "foo"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, StandardDecodeRefusesTooSmallBuffer)
{
    unsigned char out[2];
    int len = 2;
    EXPECT_FALSE(DecodeBase64("Zm9v", 4, out, &len));
    len = 3;
    unsigned char out3[3];
    ASSERT_TRUE(DecodeBase64("Zm9v", 4, out3, &len));
    EXPECT_EQ(len, 3);
    EXPECT_FALSE(DecodeBase64(nullptr, 4, out3, &len));
}

class Base64TokenTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(Base64TokenTest, UrlSafeOrStandardWithOptionalPadding)
{
    const auto& c = GetParam();
    // Old content must be gone after a failure too: the refused rows expect an empty string.
    std::string out = "stale";
    EXPECT_EQ(DecodeBase64Token(c.strText, out), c.bOk);
    EXPECT_EQ(out, c.strBytes);
}

// Padding may be absent, but when present it must complete a group of four: "+/8=" does, "Zg=" and
// "Zg===" do not. Five characters leave one over, which cannot hold a byte. Spaces, line breaks
// and "%" are refused here instead of skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64TokenTest,
    ::testing::Values(
        DecodeCase{"Empty", "", true, ""}, DecodeCase{"Standard", "+/8=", true, "\xFB\xFF"},
        DecodeCase{"UrlSafe", "-_8=", true, "\xFB\xFF"}, DecodeCase{"UrlSafeUnpadded", "-_8", true, "\xFB\xFF"},
        DecodeCase{"OneByteUnpadded", "Zg", true, "f"}, DecodeCase{"PaddingInside", "Zg==Zg==", false, ""},
        DecodeCase{"PaddingNotCompletingGroup", "Zg=", false, ""}, DecodeCase{"TooMuchPadding", "Zg===", false, ""},
        DecodeCase{"LoneCharacter", "Zm9vY", false, ""}, DecodeCase{"Space", "Zm9v Zm9v", false, ""},
        DecodeCase{"PercentLeftOver", "Zm9v%3D", false, ""}, DecodeCase{"LineBreak", "Zm9v\r\n", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
