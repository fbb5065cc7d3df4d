/*
 * Pins down which Base64 spellings of a token are decoded and which single one is produced, using
 * bytes whose text differs between the two alphabets.
 */
#include "gateway/ClientTokenEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ClientTokenEncoding, DecodesEveryAgreedForm)
{
    // The explicit length 5 is needed because the fourth byte is zero and would end a plain C
    // string. The bits of fb ff bf split into 62, 63, 62, 63, the two values on which the
    // alphabets differ; 00 01 gives "AAE".
    const std::string bytes("\xfb\xff\xbf\x00\x01", 5);  // "+/" in standard, "-_" in URL-safe
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    const std::vector<Case> cases{
        {"url-safe unpadded", "-_-_AAE", true},
        {"url-safe padded", "-_-_AAE=", true},
        {"standard padded", "+/+/AAE=", true},
        {"standard unpadded", "+/+/AAE", true},
        {"percent-encoded standard", "%2B%2F%2b%2fAAE%3D", true},
        {"space instead of plus", " /+/AAE=", false},
        {"padding in the middle", "+/+/=AAE", false},
        {"lone trailing character", "+/+/AAE=A", false},
        {"broken percent", "%2+/+/AAE", false},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(DecodeClientTokenValue(c.value, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, bytes) << c.name;
        }
    }
}

TEST(ClientTokenEncoding, EncodesUrlSafeWithoutPadding)
{
    EXPECT_EQ(EncodeClientTokenValue(std::string("\xfb\xff\xbf\x00\x01", 5)), "-_-_AAE");
    std::string round;
    ASSERT_TRUE(DecodeClientTokenValue(EncodeClientTokenValue("any bytes\n\x7f"), round));
    EXPECT_EQ(round, "any bytes\n\x7f");
}

}  // namespace
