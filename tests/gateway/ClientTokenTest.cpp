/*
 * Exercises the check of the client token from the cookie header to the result. Tokens are made
 * here by encrypting a plaintext with a test key and encoding it; the check recovers the plaintext
 * with the public key and compares it with the expected one. Tables cover the cookie syntax and
 * the expiry rules, and further tests cover the texts, the key file and repeated checks. Most
 * checks are given their key directly, while the key file test goes through the global
 * g_pClientTokenKey and has to clear it again.
 */
#include "gateway/ClientToken.h"

#include "gateway/ClientTokenEncoding.h"
#include "gateway/RsaPublicKey.h"
#include "gateway/ClientTokenForm.h"
#include "http/Base64.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TokenTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

const std::string kPlain = "0123456789abcdefghijklmnopqr";  // 28 bytes

std::string Repeated(const std::string& strText, int nTimes)
{
    std::string strAll;
    for (int i = 0; i < nTimes; ++i) {
        strAll += strText;
    }
    return strAll;
}

// Holds two RSA keys for the whole suite, since making them is slow. s_public belongs to s_key, so
// a token made with s_otherKey stands for one from a stranger. The tests only read these members,
// which is why they can share them.
class ClientTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands the keys over to raw static pointers, so nothing frees them until
        // TearDownTestSuite does.
        s_key = tokentest::MakeRsaKey().release();
        s_otherKey = tokentest::MakeRsaKey().release();
        s_public = tokentest::PublicKeyOf(s_key);
    }
    static void TearDownTestSuite()
    {
        // s_public was made from s_key and goes first, an order that holds whether or not it still
        // refers to that key.
        s_public.reset();
        EVP_PKEY_free(s_key);
        EVP_PKEY_free(s_otherKey);
    }
    // Gives the cookie value of a token in the URL-safe form; without a key argument it is made
    // with s_key and so fits s_public.
    static std::string Token(const std::string& strPlain, EVP_PKEY* pKey = nullptr)
    {
        return EncodeClientTokenValue(tokentest::Encrypt(pKey ? pKey : s_key, strPlain));
    }
    // Passes no policy, so the default applies, under which the bare kPlain is a valid token.
    static EClientTokenResult Check(const std::string& strCookie)
    {
        return CheckClientToken(CStringMap{{"COOKIE", strCookie}}, s_public.get(), kPlain);
    }
    static inline EVP_PKEY* s_key = nullptr;
    static inline EVP_PKEY* s_otherKey = nullptr;
    static inline std::unique_ptr<CRsaPublicKey> s_public;
};

TEST_F(ClientTokenTest, CasesFromTheCookieHeader)
{
    const std::string good = Token(kPlain);
    // The encrypted bytes before encoding, so that cases can encode them in another alphabet or
    // change their length.
    std::string raw = tokentest::Encrypt(s_key, kPlain);
    struct Case {
        const char* name;
        std::string cookie;
        EClientTokenResult expected;
    };
    // Names must match in full and in letter case, and a name without "=" is no candidate, whereas
    // an empty value is one and fails to decrypt. Candidates are tried from left to right until
    // one is valid; if none is, the last one tried gives the result. So "!!" followed by a 27-byte
    // plaintext gives NotMatching, and the reverse order gives DecryptionError. Four "!!" use up
    // all the tries, which leaves the good fifth token unseen.
    const std::vector<Case> cases{
        {"token alone", "clientAuthToken=" + good, EClientTokenResult::Valid},
        {"among other cookies", "a=1; clientAuthToken=" + good + "; b=2", EClientTokenResult::Valid},
        {"padded standard alphabet", "clientAuthToken=" + EncodeBase64(raw, BASE64_NO_CRLF), EClientTokenResult::Valid},
        {"percent-encoded padding",
         "clientAuthToken=" +
             [&] {
                 std::string s = EncodeBase64(raw, BASE64_NO_CRLF);
                 std::string out;
                 // Only "=" and "/" are escaped. A "+" stays as it is and must be read as a plus,
                 // not as a blank.
                 for (char c : s)
                     out += c == '=' ? std::string("%3D") : c == '/' ? std::string("%2F") : std::string(1, c);
                 return out;
             }(),
         EClientTokenResult::Valid},
        {"other cookies only", "a=1; b=2", EClientTokenResult::TokenNotFound},
        {"name in other letter case", "clientauthtoken=" + good, EClientTokenResult::TokenNotFound},
        {"name with a prefix", "XclientAuthToken=" + good, EClientTokenResult::TokenNotFound},
        {"prefixed name before the real one", "XclientAuthToken=junk; clientAuthToken=" + good,
         EClientTokenResult::Valid},
        {"name inside another value", "a=clientAuthToken=" + good, EClientTokenResult::TokenNotFound},
        {"name without a value", "clientAuthToken; a=1", EClientTokenResult::TokenNotFound},
        {"blanks around name and value", " \tclientAuthToken = " + good + " ;theme=dark", EClientTokenResult::Valid},
        {"only the second of two is valid",
         "clientAuthToken=" + Token(kPlain, s_otherKey) + "; clientAuthToken=" + good, EClientTokenResult::Valid},
        {"only the first of two is valid", "clientAuthToken=" + good + "; clientAuthToken=!!",
         EClientTokenResult::Valid},
        {"two that fail: the last decides", "clientAuthToken=!!; clientAuthToken=" + Token(kPlain.substr(0, 27)),
         EClientTokenResult::NotMatching},
        {"two that fail the other way round", "clientAuthToken=" + Token(kPlain.substr(0, 27)) + "; clientAuthToken=!!",
         EClientTokenResult::DecryptionError},
        // Each candidate costs an RSA operation: the first four are tried, later ones are not.
        {"the fourth of four is valid", Repeated("clientAuthToken=!!; ", 3) + "clientAuthToken=" + good,
         EClientTokenResult::Valid},
        {"a fifth stays untried", Repeated("clientAuthToken=!!; ", 4) + "clientAuthToken=" + good,
         EClientTokenResult::DecryptionError},
        {"other cookies do not count", Repeated("a=1; ", 100) + "clientAuthToken=" + good, EClientTokenResult::Valid},
        {"thousands of candidates",
         Repeated("clientAuthToken=" + Token(kPlain, s_otherKey) + "; ", 2900) + "clientAuthToken=" + good,
         EClientTokenResult::DecryptionError},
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

TEST_F(ClientTokenTest, ExpiringFormAcceptsUntilExpiryAndSkew)
{
    // The check gets its clock through the policy, so the limits can be tested to the second
    // without waiting.
    constexpr std::int64_t kNow = 1800000000;
    const auto expiring = [](std::int64_t llExpiry) { return MakeExpiringTokenPlaintext(kPlain, llExpiry); };
    struct Case {
        const char* name;
        std::string plain;
        EClientTokenFormat format;
        EClientTokenResult expected;
        // Cases that leave this out get the default cap of a day; only those about another cap
        // name one.
        std::int64_t llCap = kDefaultTokenMaxLifetimeSeconds;
    };
    constexpr std::int64_t kDay = 86400;
    // A token is good while the clock is less than 300 seconds past its expiry: kNow - 299 passes
    // and kNow - 300 is Expired. Looking ahead, the limit is the cap plus the same 300, both
    // included: 86400 + 300 passes and 86400 + 301 does not. With a cap of 3600 the limit is 3900,
    // so 7200 is refused. Too far ahead gives NotMatching, not Expired.
    const std::vector<Case> cases{
        {"an hour ahead", expiring(kNow + 3600), EClientTokenFormat::Expiring, EClientTokenResult::Valid},
        {"just past, within the skew", expiring(kNow - 1), EClientTokenFormat::Expiring, EClientTokenResult::Valid},
        {"last second of the skew", expiring(kNow - 299), EClientTokenFormat::Expiring, EClientTokenResult::Valid},
        {"end of the skew", expiring(kNow - 300), EClientTokenFormat::Expiring, EClientTokenResult::Expired},
        {"an hour past", expiring(kNow - 3600), EClientTokenFormat::Expiring, EClientTokenResult::Expired},
        // The cap (a day by default) and the skew bound how far ahead the expiry may lie.
        {"a day ahead", expiring(kNow + kDay), EClientTokenFormat::Expiring, EClientTokenResult::Valid},
        {"a day and the skew ahead", expiring(kNow + kDay + 300), EClientTokenFormat::Expiring,
         EClientTokenResult::Valid},
        {"a second past the cap", expiring(kNow + kDay + 301), EClientTokenFormat::Expiring,
         EClientTokenResult::NotMatching},
        {"a year ahead", expiring(kNow + 365 * kDay), EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"a week under a cap of a week", expiring(kNow + 7 * kDay), EClientTokenFormat::Expiring,
         EClientTokenResult::Valid, 7 * kDay},
        {"two hours under a cap of an hour", expiring(kNow + 7200), EClientTokenFormat::Expiring,
         EClientTokenResult::NotMatching, 3600},
        {"largest expiry", kPlain + ":9223372036854775807", EClientTokenFormat::Expiring,
         EClientTokenResult::NotMatching},
        {"largest expiry under the longest cap", kPlain + ":9223372036854775807", EClientTokenFormat::Expiring,
         EClientTokenResult::NotMatching, kLongestTokenDurationSeconds},
        {"expiry past 64 bits", kPlain + ":9223372036854775808", EClientTokenFormat::Expiring,
         EClientTokenResult::NotMatching},
        {"fixed token", kPlain, EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"no expiry after the separator", kPlain + ":", EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"signed expiry", kPlain + ":+1900000000", EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"expiry with a blank", kPlain + ": 1900000000", EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"expiry with letters", kPlain + ":1900000000x", EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"other separator", kPlain + "-1900000000", EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"other plaintext", MakeExpiringTokenPlaintext("0123456789abcdefghijklmnopqX", kNow + 3600),
         EClientTokenFormat::Expiring, EClientTokenResult::NotMatching},
        {"fixed endpoint, expiring token", expiring(kNow + 3600), EClientTokenFormat::Fixed,
         EClientTokenResult::NotMatching},
        {"fixed endpoint, fixed token", kPlain, EClientTokenFormat::Fixed, EClientTokenResult::Valid},
        {"unknown format refuses", kPlain, EClientTokenFormat::Unknown, EClientTokenResult::NotMatching},
    };
    for (const Case& c : cases) {
        // Each plaintext is encrypted with the right key, so the result depends on the plaintext,
        // the format, the clock and the cap, and not on the decryption.
        EXPECT_EQ(CheckClientToken(CStringMap{{"COOKIE", "clientAuthToken=" + Token(c.plain)}}, s_public.get(), kPlain,
                                   CClientTokenPolicy{c.format, kNow, c.llCap}),
                  c.expected)
            << c.name;
    }
}

// zavo-token issues what the check accepts: the fixed form, and with --expires one that lasts
// as long as asked.
TEST_F(ClientTokenTest, NoCookieHeaderAndNoKey)
{
    // A request with no cookie header has its own result, apart from a header that lacks the
    // token, which gives TokenNotFound.
    EXPECT_EQ(CheckClientToken(CStringMap{{"HOST", "x"}}, s_public.get(), kPlain), EClientTokenResult::NoCookieHeader);
    // Without a key even a good token is refused, with the same result as one that cannot be
    // decrypted.
    EXPECT_EQ(CheckClientToken(CStringMap{{"COOKIE", "clientAuthToken=" + Token(kPlain)}}, nullptr, kPlain),
              EClientTokenResult::DecryptionError);
}

// DecryptionError has an empty text just like Valid, so an empty text does not mean that the token
// was accepted. Callers have to look at the result itself.
TEST_F(ClientTokenTest, ViolationTexts)
{
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::NoCookieHeader), "Cookie not found");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::TokenNotFound), "Cookie 'Axxxxx' not found");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::NotMatching), "Auth Token is not matching");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::Expired), "Auth Token has expired");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::DecryptionError), "");
    EXPECT_STREQ(GetClientTokenViolation(EClientTokenResult::Valid), "");
}

// LoadClientTokenKeyFile returns true in every case here, even for a missing file, so its return
// value does not tell whether there is a key. What counts is g_pClientTokenKey, which is null when
// no usable key was loaded.
TEST_F(ClientTokenTest, KeyFileInEitherPemFormAndMissing)
{
    const std::filesystem::path dir = MakeTempFolder("zavo-token-test-");
    ASSERT_FALSE(dir.empty());
    // The same public key is written in both PEM forms, and each must yield a key that accepts the
    // same kind of token. The second load replaces the key of the first.
    for (bool bBare : {false, true}) {
        const std::string path = (dir / (bBare ? "rsa.pem" : "spki.pem")).string();
        ASSERT_TRUE(tokentest::WritePublicKey(s_key, path, bBare));
        EXPECT_TRUE(LoadClientTokenKeyFile(path));
        ASSERT_NE(g_pClientTokenKey, nullptr) << path;
        EXPECT_EQ(
            CheckClientToken(CStringMap{{"COOKIE", "clientAuthToken=" + Token(kPlain)}}, g_pClientTokenKey, kPlain),
            EClientTokenResult::Valid);
    }
    // The key from the loop is still loaded at this point, so this shows that a failed load drops
    // the old key instead of leaving it in use.
    EXPECT_TRUE(LoadClientTokenKeyFile((dir / "missing.pem").string()));
    EXPECT_EQ(g_pClientTokenKey, nullptr);
    // A public key of another type is no token key.
    {
        // The unique_ptr frees this elliptic curve key at the end of the block; only its public
        // half goes to the file.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        const std::string path = (dir / "ec.pem").string();
        ASSERT_TRUE(tokentest::WritePublicKey(ec.get(), path));
        EXPECT_TRUE(LoadClientTokenKeyFile(path));
        EXPECT_EQ(g_pClientTokenKey, nullptr);
    }
    // The key is global, so it is dropped here to keep later tests from finding it.
    FreeClientTokenKey();
    std::filesystem::remove_all(dir);
}

// The check keeps what a signature recovered to; a token of the site's old key must still be
// refused once another key is loaded, even when the old one was checked a moment before, and a
// kept token is still measured against the clock every time.
TEST_F(ClientTokenTest, AKeptTokenDoesNotOutliveItsKeyOrItsExpiry)
{
    const CStringMap headers{{"COOKIE", "clientAuthToken=" + Token(kPlain)}};
    // The first round has to do the decryption, and the later ones may use what was kept; the
    // result must not differ.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CheckClientToken(headers, s_public.get(), kPlain), EClientTokenResult::Valid);
    }
    // The same header under another key must fail although its plaintext was recovered a moment
    // ago, so what is kept has to be tied to the key. Going back to the first key must work again,
    // so the refusal must not stick to the token either.
    std::unique_ptr<CRsaPublicKey> pOther = tokentest::PublicKeyOf(s_otherKey);
    EXPECT_EQ(CheckClientToken(headers, pOther.get(), kPlain), EClientTokenResult::DecryptionError);
    EXPECT_EQ(CheckClientToken(headers, s_public.get(), kPlain), EClientTokenResult::Valid);

    const std::string strExpiring = kPlain + ":1000000000";
    const CStringMap expiring{{"COOKIE", "clientAuthToken=" + Token(strExpiring)}};
    // Checks the same token at a chosen time; the cap is left at its default.
    const auto at = [&](std::int64_t llNow) {
        return CheckClientToken(expiring, s_public.get(), kPlain,
                                CClientTokenPolicy{EClientTokenFormat::Expiring, llNow});
    };
    // One token is seen a minute before its expiry, 301 seconds after it and then a minute before
    // it again. The second call must give Expired although the first was Valid, and the third must
    // be Valid again, so neither verdict may be kept with the token.
    EXPECT_EQ(at(1000000000 - 60), EClientTokenResult::Valid);
    EXPECT_EQ(at(1000000000 + 301), EClientTokenResult::Expired);
    EXPECT_EQ(at(1000000000 - 60), EClientTokenResult::Valid);
}

}  // namespace
