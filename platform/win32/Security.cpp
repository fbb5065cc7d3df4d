// NTLM and logon services on Windows: the system's own (SSPI's "NTLM" package, LogonUser), so a
// client's NTLM answer is verified against the user's accounts and a Basic user is taken on.
#include "platform/Security.h"

#include "platform/SecureWipe.h"
#include "platform/win32/SecurityCalls.h"

namespace {
win32::SecurityHandle ToCalls(const SecHandle& h)
{
    return win32::SecurityHandle{h.dwLower, h.dwUpper};
}

SecHandle FromCalls(const win32::SecurityHandle& h)
{
    SecHandle s;
    s.dwLower = h.dwLower;
    s.dwUpper = h.dwUpper;
    return s;
}
}  // namespace

// The caller's handle is overwritten whatever the status, so it must not hold credentials still to
// be freed.
SECURITY_STATUS AcquireCredentialsHandle(const std::string& strPackage, CredHandle& hCredentials)
{
    win32::SecurityHandle h;
    const SECURITY_STATUS status = win32::AcquireInboundCredentials(strPackage, h);
    hCredentials = FromCalls(h);
    return status;
}

// The handle goes through a local copy and back, so the caller sees whatever FreeCredentials
// leaves in it.
SECURITY_STATUS FreeCredentialsHandle(CredHandle& hCredentials)
{
    if (!hCredentials.IsValid()) {
        return SEC_E_INVALID_HANDLE;
    }
    win32::SecurityHandle h = ToCalls(hCredentials);
    const SECURITY_STATUS status = win32::FreeCredentials(h);
    hCredentials = FromCalls(h);
    return status;
}

// One step of the handshake. The first call passes no context; while the status is
// SEC_I_CONTINUE_NEEDED, the caller sends strOutput to the peer and calls again with the answer
// and the context from hNewContext. strInput and strOutput must be different strings, because the
// output is cleared before the input is read.
SECURITY_STATUS AcceptSecurityContext(const CredHandle& hCredentials, const CtxtHandle* pExisting,
                                      const std::string& strInput, CtxtHandle& hNewContext, std::string& strOutput)
{
    strOutput.clear();
    if (!hCredentials.IsValid()) {
        return SEC_E_INVALID_HANDLE;
    }
    // A null pointer and an invalid handle both mean a first step, so the caller can pass the same
    // context variable from the start.
    const bool bFirst = pExisting == nullptr || !pExisting->IsValid();
    const win32::SecurityHandle existing = bFirst ? win32::SecurityHandle() : ToCalls(*pExisting);
    win32::SecurityHandle context;
    const SECURITY_STATUS status =
        win32::AcceptContext(ToCalls(hCredentials), bFirst ? nullptr : &existing, strInput, context, strOutput);
    // After a failed first step hNewContext stays as it was.
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
        hNewContext = FromCalls(context);
    } else if (!bFirst) {
        // A failed later step keeps the context, so the caller can still delete it.
        hNewContext = *pExisting;
    }
    return status;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle& hContext)
{
    if (!hContext.IsValid()) {
        return SEC_E_INVALID_HANDLE;
    }
    win32::SecurityHandle h = ToCalls(hContext);
    const SECURITY_STATUS status = win32::DeleteContext(h);
    hContext = FromCalls(h);
    return status;
}

SECURITY_STATUS ImpersonateSecurityContext(const CtxtHandle& hContext)
{
    return hContext.IsValid() ? win32::ImpersonateContext(ToCalls(hContext)) : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS RevertSecurityContext(const CtxtHandle& hContext)
{
    return hContext.IsValid() ? win32::RevertContext(ToCalls(hContext)) : SEC_E_INVALID_HANDLE;
}

bool QueryContextNames(const CtxtHandle& hContext, std::string& strUserName, std::string& strAuthority)
{
    if (!hContext.IsValid()) {
        strUserName.clear();
        strAuthority.clear();
        return false;
    }
    return win32::ContextNames(ToCalls(hContext), strUserName, strAuthority);
}

// strPassword is wiped whether or not the logon succeeds, so a retry needs the password afresh. On
// success the token is the caller's to close with CloseLogonToken; on failure it is kNoLogonToken.
bool LogonUser(const std::string& strUserName, std::string& strPassword, LogonToken& hToken, DWORD& dwLastError)
{
    std::intptr_t h = 0;
    unsigned long dwError = 0;
    const bool bOk = win32::NetworkLogon(strUserName, strPassword, h, dwError);
    SecureWipe(strPassword);
    hToken = bOk ? h : kNoLogonToken;
    dwLastError = dwError;
    return bOk;
}

bool ImpersonateLoggedOnUser(LogonToken hToken, DWORD& dwLastError)
{
    unsigned long dwError = 0;
    const bool bOk = hToken != kNoLogonToken && win32::ImpersonateToken(hToken, dwError);
    // ImpersonateToken is skipped for a missing token, which leaves dwError at 0, so the code is
    // supplied here.
    dwLastError = hToken == kNoLogonToken ? 6 /* ERROR_INVALID_HANDLE */ : dwError;
    return bOk;
}

bool RevertToSelf()
{
    return win32::RevertThread();
}

void CloseLogonToken(LogonToken& hToken)
{
    if (hToken != kNoLogonToken) {
        win32::CloseToken(hToken);
    }
    // Resetting the handle makes a second call do nothing.
    hToken = kNoLogonToken;
}
