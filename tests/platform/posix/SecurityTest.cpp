/*
 * Checks what the logon calls answer on this platform: a password logon reports that it is not
 * implemented, and an NTLM exchange gets its challenge but is then denied.
 */
#include "platform/Security.h"

#include <gtest/gtest.h>

namespace {

TEST(Security, BasicLogonIsNotImplementedAndWipesThePassword)
{
    std::string strPassword = "secret";
    // A token and a password that are not empty show that the call itself resets both.
    LogonToken hToken = 42;
    DWORD dwError = 0;
    EXPECT_FALSE(LogonUser("user", strPassword, hToken, dwError));
    EXPECT_EQ(dwError, ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(hToken, kNoLogonToken);
    EXPECT_TRUE(strPassword.empty());
}

TEST(Security, NtlmExchangeChallengesThenRefusesTheAnswer)
{
    CredHandle hCred;
    ASSERT_EQ(AcquireCredentialsHandle("NTLM", hCred), SEC_E_OK);
    // The length is given because the literal holds zeros: 8 bytes of signature, 4 of type, 4 of
    // flags.
    std::string negotiate("NTLMSSP\0\x01\0\0\0\x01\x02\0\0", 16);
    CtxtHandle hContext;
    std::string strOutput;
    ASSERT_EQ(AcceptSecurityContext(hCred, nullptr, negotiate, hContext, strOutput), SEC_I_CONTINUE_NEEDED);
    EXPECT_TRUE(hContext.IsValid());
    EXPECT_EQ(strOutput.size(), 48u);

    std::string authenticate("NTLMSSP\0\x03\0\0\0", 12);
    authenticate.append(52, '\0');
    CtxtHandle hNext;
    EXPECT_EQ(AcceptSecurityContext(hCred, &hContext, authenticate, hNext, strOutput), SEC_E_LOGON_DENIED);
    EXPECT_NE(ImpersonateSecurityContext(hContext), SEC_E_OK);
    // A refused context is still released by the caller, before its credentials.
    EXPECT_EQ(DeleteSecurityContext(hContext), SEC_E_OK);
    EXPECT_EQ(FreeCredentialsHandle(hCred), SEC_E_OK);
}

}  // namespace
