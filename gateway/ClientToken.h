#pragma once
// The client token: a cookie "clientAuthToken" whose value, once its transfer encoding is undone,
// is a text the trusted site encrypted with its RSA private key. The endpoint recovers it with
// the public key in "zavo_auth.pem" beside the executable and compares it with the
// ClientTokenPlaintext setting, in the form the TokenFormat setting names (fixed, or followed by
// an expiry: gateway/ClientTokenForm.h).
#include "gateway/GatewaySettings.h"
#include "http/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CRsaPublicKey;

// Loaded once at start-up, read-only afterwards; null when the key file is missing or unreadable.
extern CRsaPublicKey* g_pClientTokenKey;

// Reads GetModuleFolder() + "zavo_auth.pem" into g_pClientTokenKey. Always true: without a key
// the application still starts and every API call fails the token check; the action log then
// gets one error entry naming the file and whether it is missing or unreadable / no RSA key, so
// the operator learns why.
bool LoadClientTokenKey();
// The same from a given file (a public-key block or a bare RSA public-key block); tests use it.
bool LoadClientTokenKeyFile(const std::string& strPath);
void FreeClientTokenKey();

enum class EClientTokenResult {
    Valid,
    NoCookieHeader,  // "Cookie not found"
    TokenNotFound,  // "Cookie 'Axxxxx' not found"
    DecryptionError,  // no key, wrong length, undecodable or failed decryption: plain 401
    NotMatching,  // "Auth Token is not matching"
    Expired,  // "Auth Token has expired": a genuine expiring token past its time and the skew
};

// The form a token must have, and the time an expiring one is measured against.
struct CClientTokenPolicy {
    EClientTokenFormat format = EClientTokenFormat::Fixed;
    std::int64_t llNow = 0;  // Unix seconds, UTC
    // An expiring token whose expiry lies further ahead than this and the skew is refused.
    std::int64_t llMaxLifetime = kDefaultTokenMaxLifetimeSeconds;
};

// How many "clientAuthToken" cookies one request may have tried: each costs an RSA operation, so
// a header of thousands must not buy thousands of them. A browser sends the cookie of the most
// specific domain first; a few leave room for a sibling's beside the user's own.
inline constexpr std::size_t kMaxTokenCandidates = 4;

// Checks the request's Cookie header (m_mapHeaders["COOKIE"]) against the key and plaintext.
// The header is read as name=value pairs separated by ";" (blanks around names and values
// dropped); each of the first kMaxTokenCandidates pairs named exactly "clientAuthToken" is a
// candidate, so a sibling site's cookie of that name does not hide the user's own, and later
// ones stay untried. The first candidate that passes makes the request valid; when none does,
// the result is that of the last candidate.
// Pure: the caller logs and answers.
EClientTokenResult CheckClientToken(const CStringMap& mapHeaders, const CRsaPublicKey* pKey, const std::string& strPlaintext,
                                    const CClientTokenPolicy& policy = {});
// The policy the settings name, at the current time.
CClientTokenPolicy CurrentClientTokenPolicy(const CGatewaySettings& settings);

// The violation text of a result; empty for Valid and DecryptionError.
const char* GetClientTokenViolation(EClientTokenResult result);
