#pragma once
// SSPI and the logon functions in plain types of our own: the system's headers take the security
// interface's names (SecHandle, SECURITY_STATUS, LogonUser, RevertToSelf, ...) for themselves,
// so the file that includes them cannot see ours. Statuses are the system's values.
#include <cstdint>
#include <string>

namespace win32 {

struct SecurityHandle {
    std::uintptr_t dwLower = 0;
    std::uintptr_t dwUpper = 0;
};

std::int32_t AcquireInboundCredentials(const std::string& strPackage, SecurityHandle& hCredentials);
std::int32_t FreeCredentials(SecurityHandle& hCredentials);
// One server step; pExisting null for the first. The answer token goes to strOutput.
std::int32_t AcceptContext(const SecurityHandle& hCredentials, const SecurityHandle* pExisting,
                           const std::string& strInput, SecurityHandle& hNewContext, std::string& strOutput);
std::int32_t DeleteContext(SecurityHandle& hContext);
std::int32_t ImpersonateContext(const SecurityHandle& hContext);
std::int32_t RevertContext(const SecurityHandle& hContext);
// "AUTHORITY\user" of the context, split.
bool ContextNames(const SecurityHandle& hContext, std::string& strUserName, std::string& strAuthority);

// A network logon; "DOMAIN\user" or "user@domain" or a local "user". The wide copy of the
// password is wiped before this returns.
bool NetworkLogon(const std::string& strUserName, const std::string& strPassword, std::intptr_t& hToken,
                  unsigned long& dwError);
bool ImpersonateToken(std::intptr_t hToken, unsigned long& dwError);
bool RevertThread();
void CloseToken(std::intptr_t hToken);

}  // namespace win32
