// NTLM and logon services on Linux: a server that can challenge an NTLM client but has no
// account database to verify the answer against, and no way to take on a Basic user's identity.
#include "platform/Security.h"

#include "platform/SecureWipe.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sys/random.h>

namespace {

constexpr char kNTLMSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
constexpr std::uint32_t kNegotiateMessage = 1;
constexpr std::uint32_t kChallengeMessage = 2;
constexpr std::uint32_t kAuthenticateMessage = 3;

// Flags of the CHALLENGE: Unicode, request target, NTLM, always sign, extended session security.
constexpr std::uint32_t kNegotiateUnicode = 0x00000001;
constexpr std::uint32_t kNegotiateOem = 0x00000002;
constexpr std::uint32_t kRequestTarget = 0x00000004;
constexpr std::uint32_t kNegotiateNTLM = 0x00000200;
constexpr std::uint32_t kNegotiateAlwaysSign = 0x00008000;
constexpr std::uint32_t kNegotiateExtendedSecurity = 0x00080000;

// Marks a credentials handle in dwLower, where the calls below check it. Context handles carry it
// in dwUpper, but are looked up by dwLower alone.
constexpr std::uintptr_t kCredentialsMagic = 0x4E544C4D;  // "NTLM"

struct ContextState {
    unsigned char challenge[8] = {};
};

// Guards both Contexts() and g_nNextContext.
std::mutex& ContextLock()
{
    static std::mutex lock;
    return lock;
}

// Call this only with ContextLock() held, and keep the lock while using the reference or an
// iterator from it.
std::map<std::uintptr_t, ContextState>& Contexts()
{
    static std::map<std::uintptr_t, ContextState> contexts;
    return contexts;
}

// Counts upward and is not wound back on deletion, so a stale handle does not match a newer
// context.
std::uintptr_t g_nNextContext = 1;

// Does no bounds check: the caller makes sure that four bytes follow offset. It starts from the
// highest byte, so 01 02 00 00 gives 0x201.
std::uint32_t ReadLE32(const std::string& str, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(str[offset + static_cast<std::size_t>(i)]);
    }
    return v;
}

void AppendLE16(std::string& str, std::uint16_t v)
{
    str += static_cast<char>(v & 0xFF);
    str += static_cast<char>(v >> 8);
}

void AppendLE32(std::string& str, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        str += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop. On
// false the buffer may be partly filled and must not be used.
bool FillRandom(unsigned char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Message type of an NTLM message, 0 when the bytes are not one.
std::uint32_t MessageType(const std::string& strInput)
{
    // 12 bytes are the 8 of the signature and the 4 of the type read below.
    if (strInput.size() < 12 || std::memcmp(strInput.data(), kNTLMSignature, sizeof(kNTLMSignature)) != 0) {
        return 0;
    }
    return ReadLE32(strInput, 8);
}

// The fixed part is 8 signature + 4 type + 8 target name + 4 flags + 8 challenge + 8 reserved + 8
// target information = 48 bytes. Both empty fields give 48 as their offset, so a field added here
// means changing those too.
std::string BuildChallenge(std::uint32_t dwClientFlags, const unsigned char challenge[8])
{
    std::uint32_t dwFlags = kRequestTarget | kNegotiateNTLM | kNegotiateAlwaysSign;
    // Exactly one character set is answered: Unicode if the client offers it, otherwise OEM.
    // Extended session security is set only when the client asked for it.
    dwFlags |= (dwClientFlags & kNegotiateUnicode) ? kNegotiateUnicode : kNegotiateOem;
    dwFlags |= dwClientFlags & kNegotiateExtendedSecurity;
    std::string msg(kNTLMSignature, sizeof(kNTLMSignature));
    AppendLE32(msg, kChallengeMessage);
    // Target name: empty, its offset pointing at the end of the fixed part.
    AppendLE16(msg, 0);
    AppendLE16(msg, 0);
    AppendLE32(msg, 48);
    AppendLE32(msg, dwFlags);
    msg.append(reinterpret_cast<const char*>(challenge), 8);
    msg.append(8, '\0');  // reserved
    // Target information: empty.
    AppendLE16(msg, 0);
    AppendLE16(msg, 0);
    AppendLE32(msg, 48);
    return msg;
}

}  // namespace

// The handle is just a marker with no resource behind it, so every package name is accepted and
// gets the same handle.
SECURITY_STATUS AcquireCredentialsHandle(const std::string& strPackage, CredHandle& hCredentials)
{
    (void)strPackage;
    hCredentials.dwLower = kCredentialsMagic;
    hCredentials.dwUpper = 0;
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle& hCredentials)
{
    if (hCredentials.dwLower != kCredentialsMagic) {
        return SEC_E_INVALID_HANDLE;
    }
    hCredentials = CredHandle();
    return SEC_E_OK;
}

// Runs the exchange in two calls. Without a valid existing context it expects a NEGOTIATE message,
// stores a fresh challenge and returns SEC_I_CONTINUE_NEEDED; with one it expects the AUTHENTICATE
// message and refuses the logon. No path returns SEC_E_OK. The context outlives a refusal, so the
// caller still has to pass it to DeleteSecurityContext.
SECURITY_STATUS AcceptSecurityContext(const CredHandle& hCredentials, const CtxtHandle* pExisting,
                                      const std::string& strInput, CtxtHandle& hNewContext, std::string& strOutput)
{
    strOutput.clear();
    if (hCredentials.dwLower != kCredentialsMagic) {
        return SEC_E_INVALID_HANDLE;
    }
    std::uint32_t dwType = MessageType(strInput);
    if (pExisting == nullptr || !pExisting->IsValid()) {
        // The client's flags lie at offset 12, so a NEGOTIATE message needs 16 bytes before they
        // can be read.
        if (dwType != kNegotiateMessage || strInput.size() < 16) {
            return SEC_E_INVALID_TOKEN;
        }
        ContextState state;
        // Done before the lock is taken and the context is stored, so a failure leaves no entry
        // behind and other threads do not wait on getrandom.
        if (!FillRandom(state.challenge, sizeof(state.challenge))) {
            return SEC_E_INVALID_TOKEN;
        }
        std::lock_guard<std::mutex> guard(ContextLock());
        std::uintptr_t id = g_nNextContext++;
        Contexts()[id] = state;
        hNewContext.dwLower = id;
        hNewContext.dwUpper = kCredentialsMagic;
        strOutput = BuildChallenge(ReadLE32(strInput, 12), state.challenge);
        return SEC_I_CONTINUE_NEEDED;
    }
    {
        std::lock_guard<std::mutex> guard(ContextLock());
        if (Contexts().count(pExisting->dwLower) == 0) {
            return SEC_E_INVALID_HANDLE;
        }
    }
    hNewContext = *pExisting;
    // There is no account database to check the client's answer against.
    return dwType == kAuthenticateMessage ? SEC_E_LOGON_DENIED : SEC_E_INVALID_TOKEN;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle& hContext)
{
    if (!hContext.IsValid()) {
        return SEC_E_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> guard(ContextLock());
    auto it = Contexts().find(hContext.dwLower);
    if (it == Contexts().end()) {
        return SEC_E_INVALID_HANDLE;
    }
    // Wiped before the erase, which frees the memory without clearing it.
    SecureWipe(it->second.challenge, sizeof(it->second.challenge));
    Contexts().erase(it);
    hContext = CtxtHandle();
    return SEC_E_OK;
}

SECURITY_STATUS ImpersonateSecurityContext(const CtxtHandle& hContext)
{
    return hContext.IsValid() ? SEC_E_NO_IMPERSONATION : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS RevertSecurityContext(const CtxtHandle& hContext)
{
    // Impersonation is refused above, so there is nothing to undo. Only the handle is checked
    // here, not the context table.
    return hContext.IsValid() ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

bool QueryContextNames(const CtxtHandle& hContext, std::string& strUserName, std::string& strAuthority)
{
    (void)hContext;
    // Cleared although the call fails, so that names from an earlier query are not taken for this
    // client's.
    strUserName.clear();
    strAuthority.clear();
    return false;
}

bool LogonUser(const std::string& strUserName, std::string& strPassword, LogonToken& hToken, DWORD& dwLastError)
{
    (void)strUserName;
    // The caller's password is wiped even though no logon is tried; it cannot be used again after
    // this call.
    SecureWipe(strPassword);
    hToken = kNoLogonToken;
    dwLastError = ERROR_CALL_NOT_IMPLEMENTED;
    return false;
}

bool ImpersonateLoggedOnUser(LogonToken hToken, DWORD& dwLastError)
{
    (void)hToken;
    dwLastError = ERROR_CALL_NOT_IMPLEMENTED;
    return false;
}

bool RevertToSelf()
{
    // Succeeds because ImpersonateLoggedOnUser never changes the identity of the thread.
    return true;
}

void CloseLogonToken(LogonToken& hToken)
{
    hToken = kNoLogonToken;
}
