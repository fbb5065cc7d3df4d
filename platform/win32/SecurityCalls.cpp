/*
 * Wraps the Windows calls by which a server learns who its client is and runs a thread under that
 * identity. On the SSPI route, AcquireInboundCredentials gives the credentials for AcceptContext,
 * which is called once per client token until its status no longer asks for more. The finished
 * context can then be queried for names, impersonated and reverted, and finally deleted. On the
 * password route, NetworkLogon yields a token for ImpersonateToken, RevertThread and CloseToken.
 * Nothing is kept here between calls: the caller holds each handle and must release it.
 */
#include "platform/win32/SecurityCalls.h"

#include "platform/SecureWipe.h"
#include "platform/win32/Win32.h"

#define SECURITY_WIN32
#include <security.h>
#include <sspi.h>

#include <vector>

namespace win32 {
namespace {
CredHandle ToSystem(const SecurityHandle& h)
{
    CredHandle s;
    s.dwLower = h.dwLower;
    s.dwUpper = h.dwUpper;
    return s;
}

SecurityHandle FromSystem(const CredHandle& s)
{
    return SecurityHandle{s.dwLower, s.dwUpper};
}

// A password's wide form, wiped when it goes.
struct WipedWide {
    std::wstring text;
    ~WipedWide() { SecureWipe(text.data(), text.size() * sizeof(wchar_t)); }
};
}  // namespace

std::int32_t AcquireInboundCredentials(const std::string& strPackage, SecurityHandle& hCredentials)
{
    // A named, writable string, because the call takes the package name through a non-const
    // pointer.
    std::wstring package = Wide(strPackage);
    CredHandle h{};
    TimeStamp expiry{};
    const SECURITY_STATUS status = ::AcquireCredentialsHandleW(nullptr, package.data(), SECPKG_CRED_INBOUND, nullptr,
                                                               nullptr, nullptr, nullptr, &h, &expiry);
    // On failure the caller's handle becomes zero, so an earlier value cannot be mistaken for the
    // result.
    hCredentials = status == SEC_E_OK ? FromSystem(h) : SecurityHandle();
    return status;
}

std::int32_t FreeCredentials(SecurityHandle& hCredentials)
{
    CredHandle h = ToSystem(hCredentials);
    const SECURITY_STATUS status = ::FreeCredentialsHandle(&h);
    // The handle is zeroed only once the system has let it go; after a failure it keeps its value
    // and is still the caller's to free.
    if (status == SEC_E_OK) {
        hCredentials = SecurityHandle();
    }
    return status;
}

std::int32_t AcceptContext(const SecurityHandle& hCredentials, const SecurityHandle* pExisting,
                           const std::string& strInput, SecurityHandle& hNewContext, std::string& strOutput)
{
    // Cleared before strInput is read, so the two must not be the same string.
    strOutput.clear();
    CredHandle cred = ToSystem(hCredentials);
    CtxtHandle existing = pExisting != nullptr ? ToSystem(*pExisting) : CtxtHandle{};
    CtxtHandle context{};
    // SecBuffer points to non-const memory, hence a copy of the const input.
    std::vector<char> input(strInput.begin(), strInput.end());
    SecBuffer inBuffer{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    // Starts out null because ASC_REQ_ALLOCATE_MEMORY makes the package allocate the answer
    // itself.
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    ULONG attributes = 0;
    TimeStamp expiry{};
    // The first step passes no context and receives a new one in context. Later steps pass
    // existing as both input and output, so the same context is carried forward.
    const SECURITY_STATUS status = ::AcceptSecurityContext(
        &cred, pExisting != nullptr ? &existing : nullptr, &inDesc, ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_CONNECTION,
        SECURITY_NATIVE_DREP, pExisting != nullptr ? &existing : &context, &outDesc, &attributes, &expiry);
    // Looked at whatever the status is, so an answer that comes with an error status is still
    // handed over and its buffer freed.
    if (outBuffer.pvBuffer != nullptr) {
        strOutput.assign(static_cast<const char*>(outBuffer.pvBuffer), outBuffer.cbBuffer);
        ::FreeContextBuffer(outBuffer.pvBuffer);
    }
    // With any other status hNewContext keeps what the caller had in it.
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
        hNewContext = FromSystem(pExisting != nullptr ? existing : context);
    }
    return status;
}

std::int32_t DeleteContext(SecurityHandle& hContext)
{
    CtxtHandle h = ToSystem(hContext);
    const SECURITY_STATUS status = ::DeleteSecurityContext(&h);
    if (status == SEC_E_OK) {
        hContext = SecurityHandle();
    }
    return status;
}

// Changes the identity of the calling thread only, so RevertContext has to run on that same
// thread.
std::int32_t ImpersonateContext(const SecurityHandle& hContext)
{
    CtxtHandle h = ToSystem(hContext);
    return ::ImpersonateSecurityContext(&h);
}

std::int32_t RevertContext(const SecurityHandle& hContext)
{
    CtxtHandle h = ToSystem(hContext);
    return ::RevertSecurityContext(&h);
}

bool ContextNames(const SecurityHandle& hContext, std::string& strUserName, std::string& strAuthority)
{
    strUserName.clear();
    strAuthority.clear();
    CtxtHandle h = ToSystem(hContext);
    SecPkgContext_NamesW names{};
    if (::QueryContextAttributesW(&h, SECPKG_ATTR_NAMES, &names) != SEC_E_OK || names.sUserName == nullptr) {
        return false;
    }
    const std::string strFull = Utf8(names.sUserName);
    ::FreeContextBuffer(names.sUserName);
    // Split at the first backslash: "CORP\anna" gives authority "CORP" and user "anna", while a
    // plain "anna" leaves the authority empty.
    const std::size_t sep = strFull.find('\\');
    if (sep == std::string::npos) {
        strUserName = strFull;
    } else {
        strAuthority = strFull.substr(0, sep);
        strUserName = strFull.substr(sep + 1);
    }
    return true;
}

// On success the caller owns hToken and must pass it to CloseToken; on failure it is 0 and dwError
// holds the system's code.
bool NetworkLogon(const std::string& strUserName, const std::string& strPassword, std::intptr_t& hToken,
                  unsigned long& dwError)
{
    hToken = 0;
    std::wstring user = Wide(strUserName);
    std::wstring domain;
    const std::size_t sep = user.find(L'\\');
    if (sep != std::wstring::npos) {
        domain = user.substr(0, sep);
        user = user.substr(sep + 1);
    }
    WipedWide password{Wide(strPassword)};
    HANDLE h = nullptr;
    // A user@domain name goes with no domain: the system reads it as a principal name.
    const BOOL bOk = ::LogonUserW(user.c_str(), domain.empty() ? nullptr : domain.c_str(), password.text.c_str(),
                                  LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, &h);
    // Read straight after the logon, before the password's wipe or another call can change the
    // thread's last error.
    dwError = bOk ? 0 : ::GetLastError();
    if (bOk) {
        hToken = reinterpret_cast<std::intptr_t>(h);
    }
    return bOk != FALSE;
}

bool ImpersonateToken(std::intptr_t hToken, unsigned long& dwError)
{
    const BOOL bOk = ::ImpersonateLoggedOnUser(reinterpret_cast<HANDLE>(hToken));
    dwError = bOk ? 0 : ::GetLastError();
    return bOk != FALSE;
}

// On false the thread may still be running as the client, so the caller must not carry on as if it
// had its own identity back.
bool RevertThread()
{
    return ::RevertToSelf() != FALSE;
}

void CloseToken(std::intptr_t hToken)
{
    ::CloseHandle(reinterpret_cast<HANDLE>(hToken));
}

}  // namespace win32
