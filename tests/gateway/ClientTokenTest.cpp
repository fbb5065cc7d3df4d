#include "gateway/ClientToken.h"

#include "tests/support/TokenTestSupport.h"
#include "gateway/ClientTokenEncoding.h"
#include "http/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

const std::string kPlain = "0123456789abcdefghijklmnopqr";  // 28 bytes

class ClientTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_key = tokentest::MakeRsaKey().release();
        s_otherKey = tokentest::MakeRsaKey().release();
    }
    static void TearDownTestSuite()
    {
        EVP_PKEY_free(s_key);
        EVP_PKEY_free(s_otherKey);
    }
    static std::string Token(const std::string& strPlain, EVP_PKEY* pKey = nullptr)
    {
        return EncodeClientTokenValue(tokentest::Encrypt(pKey ? pKey : s_key, strPlain));
    }
    static EClientTokenResult Check(const std::string& strCookie)
    {
        return CheckClientToken(CStringMap{{"COOKIE", strCookie}}, s_key, kPlain);
    }
    static inline EVP_PKEY* s_key = nullptr;
    static inline EVP_PKEY* s_otherKey = nullptr;
};

TEST_F(ClientTokenTest, CasesFromTheCookieHeader)
{
    const std::string good = Token(kPlain);
    std::string raw = tokentest::Encrypt(s_key, kPlain);
    struct Case {
        const char* name;
        std::string cookie;
        EClientTokenResult expected;
    };
    const std::vector<Case> cases{
        {"token alone", "clientAuthToken=" + good, EClientTokenResult::Valid},
        {"among other cookies", "a=1; clientAuthToken=" + good + "; b=2", EClientTokenResult::Valid},
        {"padded standard alphabet", "clientAuthToken=" + EncodeBase64(raw, BASE64_NO_CRLF), EClientTokenResult::Valid},
        {"percent-encoded padding",
         "clientAuthToken=" +
             [&] {
                 std::string s = EncodeBase64(raw, BASE64_NO_CRLF);
                 std::string out;
                 for (char c : s)
                     out += c == '=' ? std::string("%3D") : c == '/' ? std::string("%2F") : std::string(1, c);
                 return out;
             }(),
         EClientTokenResult::Valid},
        {"other cookies only", "a=1; b=2", EClientTokenResult::TokenNotFound},
        {"name in other letter case", "clientauthtoken=" + good, EClientTokenResult::TokenNotFound},
        {"empty value", "clientAuthToken=", EClientTokenResult::DecryptionError},
        {"one character short", "clientAuthToken=" + good.substr(0, good.size() - 1),
         EClientTokenResult::DecryptionError},
        {"not Base64", "clientAuthToken=" + std::string(good.size(), '!'), EClientTokenResult::DecryptionError},
        {"one byte short", "clientAuthToken=" + EncodeClientTokenValue(raw.substr(1)),
         EClientTokenResult::DecryptionError},
        {"one byte long", "clientAuthToken=" + EncodeClientTokenValue(raw + "x"), EClientTokenResult::DecryptionError},
        {"other key", "clientAuthToken=" + Token(kPlain, s_otherKey), EClientTokenResult::DecryptionError},
        {"27 bytes", "clientAuthToken=" + Token(kPlain.substr(0, 27)), EClientTokenResult::NotMatching},
        {"29 bytes", "clientAuthToken=" + Token(kPlain + "s"), EClientTokenResult::NotMatching},
        {"other 28 bytes", "clientAuthToken=" + Token("0123456789abcdefghijklmnopqX"), EClientTokenResult::NotMatching},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(c.cookie), c.expected) << c.name;
    }
}

TEST_F(ClientTokenTest, NoCookieHeaderAndNoKey)
{
    EXPECT_EQ(CheckClientToken(CStringMap{{"HOST", "x"}}, s_key, kPlain), EClientTokenResult::NoCookieHeader);
    EXPECT_EQ(CheckClientToken(CStringMap{{"COOKIE", "clientAuthToken=" + Token(kPlain)}}, nullptr, kPlain),
              EClientTokenResult::DecryptionError);
}

TEST_F(ClientTokenTest, ViolationTexts)
{
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::NoCookieHeader), "Cookie not found");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::TokenNotFound), "Cookie 'Axxxxx' not found");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::NotMatching), "Auth Token is not matching");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::DecryptionError), "");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::Valid), "");
}

TEST_F(ClientTokenTest, KeyFileInEitherPemFormAndMissing)
{
    char szTemplate[] = "/tmp/zavo-token-test-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::filesystem::path dir(szTemplate);
    for (bool bBare : {false, true}) {
        const std::string path = (dir / (bBare ? "rsa.pem" : "spki.pem")).string();
        ASSERT_TRUE(tokentest::WritePublicKey(s_key, path, bBare));
        EXPECT_TRUE(LoadClientTokenKeyFile(path));
        ASSERT_NE(g_pClientTokenKey, nullptr) << path;
        EXPECT_EQ(
            CheckClientToken(CStringMap{{"COOKIE", "clientAuthToken=" + Token(kPlain)}}, g_pClientTokenKey, kPlain),
            EClientTokenResult::Valid);
    }
    EXPECT_TRUE(LoadClientTokenKeyFile((dir / "missing.pem").string()));
    EXPECT_EQ(g_pClientTokenKey, nullptr);
    // A public key of another type is no token key.
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        const std::string path = (dir / "ec.pem").string();
        ASSERT_TRUE(tokentest::WritePublicKey(ec.get(), path));
        EXPECT_TRUE(LoadClientTokenKeyFile(path));
        EXPECT_EQ(g_pClientTokenKey, nullptr);
    }
    FreeClientTokenKey();
    std::filesystem::remove_all(dir);
}

}  // namespace
