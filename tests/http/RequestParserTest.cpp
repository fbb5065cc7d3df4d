/*
 * Feeds raw request text to the parser through ParserFixture and checks the record it fills:
 * request line, headers, credentials, body and form parameters. Tables of cases cover the request
 * line, the Authorization header, form bodies, Content-Length and URL decoding, and single tests
 * cover the rest. Parse answers whether the request is well formed, and a refused request is
 * checked further only where the state it leaves behind matters. The fixture keeps one record
 * between calls, so a second Parse on it also shows whether old values are cleared.
 */
#include "http/RequestParser.h"

#include "http/Base64.h"
#include "http/RequestText.h"
#include "tests/support/ParserSettings.h"

#include <gtest/gtest.h>

namespace {

// One request line and its outcome. nVerb and dwVersion are compared only when bResult is TRUE, so
// the zeros in refused rows are fillers.
struct LineCase {
    const char* name;
    std::string raw;
    BOOL bResult;
    int nVerb;
    DWORD dwVersion;
};

class RequestLineTest : public ::testing::TestWithParam<LineCase> { };

TEST_P(RequestLineTest, ParsesVerbAndVersion)
{
    ParserFixture f;
    const LineCase& c = GetParam();
    EXPECT_EQ(f.Parse(c.raw), c.bResult);
    if (c.bResult) {
        EXPECT_EQ(f.Request().m_nVerb, c.nVerb);
        EXPECT_EQ(f.Request().m_dwHttpVersion, c.dwVersion);
    }
}

// The version holds the major number in the upper 16 bits and the minor in the lower: HTTP/1.1 is
// 65536 + 1 = 65537, and a GET without a version counts as 0.9, which is 9. Each part is cut to 16
// bits, so major 65537 becomes 1. An unknown verb is accepted as VERB_UNKNOWN, while a missing one
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestLineTest,
    ::testing::Values(LineCase{"SmallLetterVerb", "get /api HTTP/1.1\r\n\r\n", TRUE, VERB_GET, 65537},
                      LineCase{"VersionLessGet", "GET /api\r\n\r\n", TRUE, VERB_GET, 9},
                      LineCase{"VersionLessPost", "POST /api\r\n\r\n", FALSE, 0, 0},
                      LineCase{"NoVerb", " /api HTTP/1.0\r\n\r\n", FALSE, 0, 0},
                      LineCase{"NoTarget", "GET\r\n\r\n", FALSE, 0, 0},
                      LineCase{"BadVersionToken", "GET / HTTX/1.0\r\n\r\n", FALSE, 0, 0},
                      LineCase{"NoMinorVersion", "GET / HTTP/1\r\n\r\n", FALSE, 0, 0},
                      LineCase{"HugeVersionCutTo16Bits", "GET / HTTP/65537.99999999999999999999\r\n\r\n", TRUE,
                               VERB_GET, (1u << 16) | 0xFFFFu},
                      LineCase{"RunsOfSpaces", "DELETE   /x    HTTP/1.0   extra\r\n\r\n", TRUE, VERB_DELETE, 65536},
                      LineCase{"UnknownVerb", "BREW /pot HTTP/1.0\r\n\r\n", TRUE, VERB_UNKNOWN, 65536},
                      LineCase{"LeadingLineFeed", "\nGET / HTTP/1.0\r\n\r\n", TRUE, VERB_GET, 65536},
                      LineCase{"NoLineAtAll", "GET / HTTP/1.0", FALSE, 0, 0},
                      LineCase{"OnlyBlankLines", "\r\n\r\n", FALSE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestParser, DecodesTargetAndKeepsRawQuery)
{
    ParserFixture f;
    ASSERT_TRUE(f.Parse("GET /a%20b?x=%41 HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(f.Request().m_strURL, "/a b");
    EXPECT_EQ(f.Request().m_strQuery, "x=A");
    // The raw forms keep the percent signs, so the target can still be seen as the client sent it.
    EXPECT_EQ(f.Request().m_strRawURL, "/a%20b?x=%41");
    EXPECT_EQ(f.Request().m_strRawQuery, "x=%41");
    EXPECT_EQ(f.Request().m_strRequestLine, "GET /a%20b?x=%41 HTTP/1.0");
}

TEST(RequestParser, HeaderMapUsesUpperCaseNamesAndLastValueWins)
{
    ParserFixture f;
    // The two Host lines differ in case and must meet in one entry, where the later value replaces
    // the earlier.
    ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\nhost: first\r\nHost: second\r\nContent-Length: 10\r\n"
                        "Content-Type: text/plain\r\nno colon here\r\n\r\n0123456789"));
    const CStringMap& headers = f.Request().m_mapHeaders;
    ASSERT_EQ(headers.count("HOST"), 1u);
    EXPECT_EQ(headers.at("HOST"), "second");
    EXPECT_EQ(headers.count("host"), 0u);
    EXPECT_EQ(f.Request().m_nContentLength, 10);
    EXPECT_EQ(f.Request().m_strContentType, "text/plain");
    // A line without a colon is kept under the empty name.
    ASSERT_EQ(headers.count(""), 1u);
    EXPECT_EQ(headers.at(""), "");
}

TEST(RequestParser, HeadWithoutBlankLineHasOnlyItsRequestLineParsed)
{
    ParserFixture f;
    ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\nHost: x\r\n"));
    // The Host line did arrive, but without the blank line that ends the head the headers are not
    // read, and Parse still succeeds.
    EXPECT_TRUE(f.Request().m_mapHeaders.empty());
    EXPECT_EQ(f.Request().m_pRawEntity, nullptr);
}

TEST(RequestParser, ConnectionKeepAliveInAnyCaseOnly)
{
    struct Case {
        const char* value;
        BOOL bKeepAlive;
    };
    // The whole value is compared, not searched, so "Keep-Alive, TE" does not count.
    for (const Case& c :
         {Case{"keep-alive", TRUE}, Case{"KEEP-ALIVE", TRUE}, Case{"Keep-Alive, TE", FALSE}, Case{"close", FALSE}}) {
        ParserFixture f;
        ASSERT_TRUE(f.Parse(std::string("GET / HTTP/1.0\r\nConnection: ") + c.value + "\r\n\r\n"));
        EXPECT_EQ(f.Request().m_bKeepAlive, c.bKeepAlive) << c.value;
    }
}

TEST(RequestParser, IfModifiedSinceReadsHttpDates)
{
    ParserFixture f;
    ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n"));
    EXPECT_TRUE(f.Request().m_bIfModifiedSince);
    EXPECT_EQ(f.Request().m_IfModifiedSince.wYear, 1994);
    // Day 0 is Sunday in a SYSTEMTIME.
    EXPECT_EQ(f.Request().m_IfModifiedSince.wDayOfWeek, 0);
    // Parsed with the same fixture, so the flag set by the first request must be cleared. A date
    // that can't be read does not make the request malformed.
    ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\nIf-Modified-Since: yesterday\r\n\r\n"));
    EXPECT_FALSE(f.Request().m_bIfModifiedSince);
}

struct AuthCase {
    const char* name;
    std::string value;
    BOOL bResult;
    int nMethod;
    std::string user;
    std::string password;
};

class AuthorizationTest : public ::testing::TestWithParam<AuthCase> { };

TEST_P(AuthorizationTest, AcceptsOrRejectsCredentials)
{
    ParserFixture f;
    const AuthCase& c = GetParam();
    EXPECT_EQ(f.Parse("GET / HTTP/1.0\r\nAuthorization: " + c.value + "\r\n\r\n"), c.bResult);
    // Checked for refused requests too: they must leave no method, user or password behind.
    EXPECT_EQ(f.Request().m_nAuthMethod, c.nMethod);
    EXPECT_EQ(f.Request().m_strUserName, c.user);
    EXPECT_EQ(f.Request().m_strPassword, c.password);
}

// The pair is split at its first colon, so "user:pa:ss" gives the password "pa:ss", and "u:" is a
// valid pair with an empty password. A Basic header without a pair makes the request malformed,
// but an unknown scheme or an empty value just leaves it without credentials.
INSTANTIATE_TEST_SUITE_P(
    Schemes, AuthorizationTest,
    ::testing::Values(
        AuthCase{"BasicPair", "Basic " + EncodeBase64("user:pa:ss", BASE64_NO_CRLF), TRUE, AUTH_BASIC, "user", "pa:ss"},
        AuthCase{"BasicSchemeIgnoresCase", "bAsIc " + EncodeBase64("u:", BASE64_NO_CRLF), TRUE, AUTH_BASIC, "u", ""},
        AuthCase{"BasicWithoutColon", "Basic " + EncodeBase64("userpass", BASE64_NO_CRLF), FALSE, AUTH_NONE, "", ""},
        AuthCase{"BasicWithoutToken", "Basic", FALSE, AUTH_NONE, "", ""},
        AuthCase{"OtherScheme", "Negotiate abcd", TRUE, AUTH_NONE, "", ""},
        AuthCase{"EmptyValue", "", TRUE, AUTH_NONE, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestParser, NtlmGarbageTokenIsMalformed)
{
    ParserFixture f;
    // The token is valid Base64, but "hello" is no NTLM message, so it's the decoded content that
    // is refused.
    EXPECT_FALSE(
        f.Parse("GET / HTTP/1.0\r\nAuthorization: NTLM " + EncodeBase64("hello", BASE64_NO_CRLF) + "\r\n\r\n"));
    EXPECT_TRUE(f.Request().m_bNTLMFinished);
}

// One form body. nPairs counts the pairs stored, not the entries left in the map, so "a=1&a=2"
// gives 2 pairs and one entry.
struct FormCase {
    const char* name;
    std::string body;
    int nPairs;
    CStringMap params;
};

class FormBodyTest : public ::testing::TestWithParam<FormCase> { };

TEST_P(FormBodyTest, StoresPairsUndecoded)
{
    ParserFixture f;
    const FormCase& c = GetParam();
    ASSERT_TRUE(
        f.Parse("POST /api HTTP/1.0\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
    EXPECT_EQ(f.Request().m_mapParams, c.params);
    // Parse has already filled the map; this second pass over the same body is made for its count.
    EXPECT_EQ(f.Request().ParseFormBody(), c.nPairs);
}

// An "=" makes the text before it the name: in "a=1=2" the name is first a, then 1, and the value
// 2 is stored under 1. A word that ends at "&" without "=" becomes a value under the empty name,
// while one that ends with the body is dropped.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FormBodyTest,
    ::testing::Values(
        FormCase{"TwoPairs", "namespace=scan&command=scan", 2, {{"namespace", "scan"}, {"command", "scan"}}},
        FormCase{"NoPercentDecoding", "namespace=scan%20x", 1, {{"namespace", "scan%20x"}}},
        FormCase{"SingleWordIsDropped", "command", 0, {}},
        FormCase{"PairWithoutEqualsBeforeAmpersand", "a&b=1", 2, {{"", "a"}, {"b", "1"}}},
        FormCase{"SecondEqualsRenames", "a=1=2", 1, {{"1", "2"}}},
        FormCase{"LaterValueReplaces", "a=1&a=2", 2, {{"a", "2"}}}, FormCase{"EmptyValue", "a=", 1, {{"a", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BodyLengthCase {
    const char* name;
    std::string lengthLines;  // the Content-Length header lines
    std::string received;  // everything after the blank line
    BOOL bResult;
    std::string body;  // the entity the parser keeps
};

class BodyLengthTest : public ::testing::TestWithParam<BodyLengthCase> { };

TEST_P(BodyLengthTest, BodyEndsAtContentLength)
{
    ParserFixture f;
    const BodyLengthCase& c = GetParam();
    // lengthLines bring their own line ends, so the "\r\n" after them is the blank line. An empty
    // string sends no Content-Length at all.
    EXPECT_EQ(f.Parse("POST /api HTTP/1.0\r\nHost: a\r\n" + c.lengthLines + "\r\n" + c.received), c.bResult);
    if (c.bResult) {
        ASSERT_NE(f.Request().m_pRawEntity, nullptr);
        EXPECT_EQ(std::string(f.Request().m_pRawEntity, f.Request().m_dwRawEntitySize), c.body);
        // The same two parameters are expected in every accepted row, so bytes after the body must
        // not reach the map.
        EXPECT_EQ(f.Request().m_mapParams, (CStringMap{{"namespace", "zavo"}, {"command", "ping"}}));
    }
}

const std::string kPingBody = "namespace=zavo&command=ping";
// Two requests in one piece, each with a 27-byte body. kPingBody has to be defined first, because
// objects at namespace scope in one file are initialized from top to bottom.
const std::string kPipelined =
    kPingBody + "POST /api HTTP/1.0\r\nContent-Length: 27\r\n\r\nnamespace=scan&command=scan";

// Only decimal digits with blanks around them are a length. Repeated lines are accepted if they
// agree. With 500 announced and 27 bytes received the body is the 27 that came. 2147483648 is one
// more than a signed 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Lengths, BodyLengthTest,
    ::testing::Values(
        BodyLengthCase{"PipelinedRequestIsNotBody", "Content-Length: 27\r\n", kPipelined, TRUE, kPingBody},
        BodyLengthCase{"BlanksAroundTheNumber", "Content-Length: \t 27 \r\n", kPingBody, TRUE, kPingBody},
        BodyLengthCase{"LeadingZeros", "Content-Length: 0027\r\n", kPingBody + "&x", TRUE, kPingBody},
        BodyLengthCase{"TwoThatAgree", "Content-Length: 27\r\ncontent-length: 27\r\n", kPipelined, TRUE, kPingBody},
        BodyLengthCase{"FewerBytesThanTheLength", "Content-Length: 500\r\n", kPingBody, TRUE, kPingBody},
        BodyLengthCase{"NoLengthTakesWhatCame", "", kPingBody, TRUE, kPingBody},
        BodyLengthCase{"PlusSign", "Content-Length: +27\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"MinusOne", "Content-Length: -1\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"TrailingLetters", "Content-Length: 27abc\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"Hexadecimal", "Content-Length: 0x1B\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"TwoNumbers", "Content-Length: 27 27\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"Empty", "Content-Length: \r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"Overflow", "Content-Length: 2147483648\r\n", kPingBody, FALSE, ""},
        BodyLengthCase{"TwoThatDisagree", "Content-Length: 27\r\nContent-Length: 28\r\n", kPingBody, FALSE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestParser, AssigningAFreshRecordResetsEverything)
{
    ParserFixture f;
    ASSERT_TRUE(f.Parse("POST /api HTTP/1.0\r\nAuthorization: Basic " + EncodeBase64("u:p", BASE64_NO_CRLF) +
                        "\r\n\r\nnamespace=zavo&command=ping"));
    CHttpRequest copy(f.Request());
    ASSERT_NE(copy.m_pRawEntity, nullptr);
    EXPECT_EQ(std::string(copy.m_pRawEntity, copy.m_dwRawEntitySize), "namespace=zavo&command=ping");
    EXPECT_EQ(copy.m_mapParams.size(), 2u);

    // Assigning a fresh record is how one request's state is dropped before the next, so
    // credentials and parameters must go with the raw bytes.
    f.Request() = CHttpRequest(53);
    EXPECT_TRUE(f.Request().m_mapParams.empty());
    EXPECT_TRUE(f.Request().m_mapHeaders.empty());
    EXPECT_EQ(f.Request().m_pRawRequest, nullptr);
    EXPECT_EQ(f.Request().m_strPassword, "");
    EXPECT_EQ(f.Request().m_nVerb, VERB_UNKNOWN);
    EXPECT_TRUE(f.Request().m_bFirstNTLMLeg);
}

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

class UrlDecodeTest : public ::testing::TestWithParam<TextCase> { };

TEST_P(UrlDecodeTest, DecodesAndConverts)
{
    EXPECT_EQ(Utf8ToAnsi(UrlDecode(GetParam().input)), GetParam().expected);
}

// A percent sign without two hex digits after it stays as it is. The decoded bytes are then
// checked as UTF-8, and a bad sequence becomes U+FFFD, the bytes EF BF BD: the cut-off "%E2%82"
// gives two of them, one per byte, but the encoded surrogate "%ED%A0%80" gives one for its three
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Targets, UrlDecodeTest,
    ::testing::Values(TextCase{"PlusIsSpace", "a+b", "a b"}, TextCase{"PercentNearEnd", "/x%4", "/x%4"},
                      TextCase{"PercentAtEnd", "/x%", "/x%"}, TextCase{"PercentNotHex", "/%zz1", "/%zz1"},
                      TextCase{"MixedCaseHex", "%4a%4A", "JJ"}, TextCase{"TwoByteCharacter", "/%C3%A9", "/\xC3\xA9"},
                      TextCase{"ThreeByteCharacter", "%E2%82%AC", "\xE2\x82\xAC"},
                      TextCase{"LeadByteCutOffAtEnd", "/%C3", "/\xEF\xBF\xBD"},
                      TextCase{"ThreeByteLeadCutOff", "%E2%82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"SurrogateBecomesReplacement", "%ED%A0%80", "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestParser, FindLineEndStopsAtTheEntity)
{
    ParserFixture f;
    ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\n\r\nab\ncd"));
    // The request line's line feed is at offset 15, the blank line's at 17, and the entity starts
    // at 18. A search from 17 passes over the line feed it stands on and must stop at 18, before
    // the one in the body at offset 20.
    char* pRaw = f.Request().m_pRawRequest;
    EXPECT_EQ(f.m_parser.FindLineEnd(pRaw), pRaw + 15);
    // No line feed between the position and the entity: the entity itself.
    EXPECT_EQ(f.m_parser.FindLineEnd(pRaw + 17), f.Request().m_pRawEntity);
}

}  // namespace
