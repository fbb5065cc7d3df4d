#pragma once
// Security services of the server: the NTLM credentials and context handles, and the logon of a
// Basic user for pass-through. Windows (platform/win32/Security.cpp) has the system's own. Linux
// cannot take on a Windows account, so there the NTLM exchange answers its first message with a
// challenge but never verifies the final one, and the logon of a Basic user always fails with a
// not-implemented code (what the comments below say of Linux). Passwords are wiped here after use.
#include "platform/Types.h"

#include <cstdint>
#include <string>

using SECURITY_STATUS = std::int32_t;

constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<SECURITY_STATUS>(0x80090301u);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<SECURITY_STATUS>(0x80090308u);
constexpr SECURITY_STATUS SEC_E_LOGON_DENIED = static_cast<SECURITY_STATUS>(0x8009030Cu);
constexpr SECURITY_STATUS SEC_E_NO_IMPERSONATION = static_cast<SECURITY_STATUS>(0x8009030Bu);

// Two words, as the handles of the security interface; both zero means none.
struct SecHandle {
    std::uintptr_t dwLower = 0;
    std::uintptr_t dwUpper = 0;
    bool IsValid() const { return dwLower != 0 || dwUpper != 0; }
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

using LogonToken = std::intptr_t;
constexpr LogonToken kNoLogonToken = 0;

// Inbound credentials of the "NTLM" package; always available on Linux.
SECURITY_STATUS AcquireCredentialsHandle(const std::string& strPackage, CredHandle& hCredentials);
SECURITY_STATUS FreeCredentialsHandle(CredHandle& hCredentials);

// One step of the server side of an NTLM exchange. pExisting is null for the first step. A
// NEGOTIATE message is answered with a CHALLENGE (a fresh random challenge) in strOutput and
// SEC_I_CONTINUE_NEEDED; an AUTHENTICATE message cannot be verified: SEC_E_LOGON_DENIED.
// Anything else: SEC_E_INVALID_TOKEN.
SECURITY_STATUS AcceptSecurityContext(const CredHandle& hCredentials, const CtxtHandle* pExisting,
                                      const std::string& strInput, CtxtHandle& hNewContext, std::string& strOutput);
SECURITY_STATUS DeleteSecurityContext(CtxtHandle& hContext);
// A context that never completed cannot be impersonated: SEC_E_NO_IMPERSONATION.
SECURITY_STATUS ImpersonateSecurityContext(const CtxtHandle& hContext);
SECURITY_STATUS RevertSecurityContext(const CtxtHandle& hContext);
// User and authority names of a completed context; false for any other.
bool QueryContextNames(const CtxtHandle& hContext, std::string& strUserName, std::string& strAuthority);

// Network logon of a user with the default provider. Always fails on Linux with
// ERROR_CALL_NOT_IMPLEMENTED in dwLastError; the password is wiped before the call returns.
bool LogonUser(const std::string& strUserName, std::string& strPassword, LogonToken& hToken, DWORD& dwLastError);
bool ImpersonateLoggedOnUser(LogonToken hToken, DWORD& dwLastError);
bool RevertToSelf();
void CloseLogonToken(LogonToken& hToken);

