/*
 * Exercises logon tokens, credentials and security contexts against the running system, so results
 * that differ between Windows and Wine are branched on or skipped. Variables are often filled with
 * something else before a call, to show that a refusal resets them too. A context is deleted
 * before the credentials it was made with are freed.
 */
#include "platform/Security.h"

#include <gtest/gtest.h>

namespace {

constexpr SECURITY_STATUS kPackageNotFound = static_cast<SECURITY_STATUS>(0x80090305u);

TEST(WindowsSecurity, ALogonWipesThePasswordAndItsTokenIsTakenOnOrRefusedWhole)
{
    std::string strPassword = "not-a-real-password";
    // Not kNoLogonToken, so that a refused logon is seen to reset it.
    LogonToken hToken = 42;
    DWORD dwError = 0;
    const bool bLoggedOn = LogonUser("zavo-test-user", strPassword, hToken, dwError);
    // Checked before the branch: the password is emptied whether the logon succeeds or not.
    EXPECT_TRUE(strPassword.empty());
    if (!bLoggedOn) {
        // A real system refuses an unknown account, and says why.
        EXPECT_EQ(hToken, kNoLogonToken);
        EXPECT_NE(dwError, 0u);
        return;
    }
    ASSERT_NE(hToken, kNoLogonToken);
    // Wine logs anyone on with a token that cannot be taken on: either outcome must be whole.
    if (ImpersonateLoggedOnUser(hToken, dwError)) {
        // Without this the thread would keep the other identity for the tests that follow.
        EXPECT_TRUE(RevertToSelf());
    } else {
        EXPECT_NE(dwError, 0u);
    }
    CloseLogonToken(hToken);
    // Closing also resets the caller's variable, so the old value cannot be used again.
    EXPECT_EQ(hToken, kNoLogonToken);
    EXPECT_FALSE(ImpersonateLoggedOnUser(kNoLogonToken, dwError));
}

TEST(WindowsSecurity, HandlesThatAreNoneAreRefusedWithoutCallingTheSystem)
{
    // Handles count as none until a call has filled them.
    CredHandle hNone;
    CtxtHandle hContext;
    std::string strOutput = "left over";
    EXPECT_EQ(FreeCredentialsHandle(hNone), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(AcceptSecurityContext(hNone, nullptr, "NTLMSSP", hContext, strOutput), SEC_E_INVALID_HANDLE);
    // The text put in beforehand is gone: even a refused call clears its output.
    EXPECT_TRUE(strOutput.empty());
    EXPECT_EQ(DeleteSecurityContext(hContext), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(ImpersonateSecurityContext(hContext), SEC_E_INVALID_HANDLE);
    std::string strUser = "u", strAuthority = "a";
    EXPECT_FALSE(QueryContextNames(hContext, strUser, strAuthority));
    EXPECT_TRUE(strUser.empty() && strAuthority.empty());
}

TEST(WindowsSecurity, AnUnknownPackageIsRefused)
{
    CredHandle hCred;
    EXPECT_EQ(AcquireCredentialsHandle("NoSuchSecurityPackage", hCred), kPackageNotFound);
    EXPECT_FALSE(hCred.IsValid());
}

// The system's NTLM answers a NEGOTIATE with its CHALLENGE and refuses bytes that are none.
TEST(WindowsSecurity, NtlmChallengesANegotiateMessage)
{
    CredHandle hCred;
    const SECURITY_STATUS acquired = AcquireCredentialsHandle("NTLM", hCred);
    if (acquired == kPackageNotFound) {
        GTEST_SKIP() << "this system has no NTLM package (Wine without Samba's ntlm_auth)";
    }
    ASSERT_EQ(acquired, SEC_E_OK);
    // Unicode, OEM, request target, NTLM, always sign, extended session security.
    const std::string negotiate("NTLMSSP\0\x01\0\0\0\x07\x82\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
    CtxtHandle hContext;
    std::string strOutput;
    // Null in place of a context starts a new exchange, which hContext receives.
    // SEC_I_CONTINUE_NEEDED means that the client's next message is awaited.
    ASSERT_EQ(AcceptSecurityContext(hCred, nullptr, negotiate, hContext, strOutput), SEC_I_CONTINUE_NEEDED);
    EXPECT_TRUE(hContext.IsValid());
    ASSERT_GE(strOutput.size(), 32u);
    // The signature with its zero, then message type 2 as a little-endian DWORD. The length is
    // given because a literal with zeros in it would otherwise be cut at the first.
    EXPECT_EQ(strOutput.substr(0, 12), std::string("NTLMSSP\0\x02\0\0\0", 12));
    EXPECT_EQ(DeleteSecurityContext(hContext), SEC_E_OK);

    CtxtHandle hOther;
    // Which error comes back is left open; it must only not look like a challenge.
    EXPECT_NE(AcceptSecurityContext(hCred, nullptr, "not an NTLM message", hOther, strOutput), SEC_I_CONTINUE_NEEDED);
    EXPECT_EQ(FreeCredentialsHandle(hCred), SEC_E_OK);
}

}  // namespace
