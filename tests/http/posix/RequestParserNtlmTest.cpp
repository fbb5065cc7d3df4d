// The parser over Linux's NTLM stand-in, whose challenge is a fixed 48-byte message (Windows
// answers with the system's NTLM package, which Wine has only with Samba's helper).
#include "http/RequestParser.h"

#include "http/Base64.h"
#include "tests/support/ParserSettings.h"

#include <gtest/gtest.h>

namespace {

// A NEGOTIATE message: signature, type 1, flags (Unicode, NTLM).
std::string NegotiateMessage()
{
    std::string msg("NTLMSSP\0", 8);
    msg += std::string("\x01\x00\x00\x00", 4);
    msg += std::string("\x01\x02\x00\x00", 4);
    msg.append(16, '\0');
    return msg;
}

TEST(RequestParser, NtlmNegotiateStoresAFreshChallengeButDoesNotAuthenticate)
{
    std::string challenges[2];
    for (std::string& strChallenge : challenges) {
        ParserFixture f;
        ASSERT_TRUE(f.Parse("GET / HTTP/1.0\r\nAuthorization: NTLM " +
                            EncodeBase64(NegotiateMessage(), BASE64_NO_CRLF) + "\r\n\r\n"));
        EXPECT_EQ(f.Request().m_nAuthMethod, AUTH_NONE);
        EXPECT_FALSE(f.Request().m_bFirstNTLMLeg);
        EXPECT_FALSE(f.Request().m_bNTLMFinished);
        std::string strBytes;
        ASSERT_TRUE(DecodeBase64(f.Request().m_strNTLMChallenge, strBytes));
        ASSERT_EQ(strBytes.size(), 48u);
        EXPECT_EQ(strBytes.substr(0, 12), std::string("NTLMSSP\0\x02\0\0\0", 12));
        strChallenge = strBytes.substr(24, 8);
        DeleteSecurityContext(f.Request().m_hSecurityContext);
    }
    EXPECT_NE(challenges[0], challenges[1]);
}

}  // namespace
