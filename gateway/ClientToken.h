#pragma once
// The client token: a cookie "clientAuthToken" whose value, once its transfer encoding is undone,
// is a text the trusted site encrypted with its RSA private key. The endpoint recovers it with
// the public key in "zavo_auth.pem" beside the executable and compares it with the
// ClientTokenPlaintext setting.
#include "http/HttpRequest.h"

#include <openssl/types.h>

#include <string>

// Loaded once at start-up, read-only afterwards; null when the key file is missing or unreadable.
extern EVP_PKEY* g_pClientTokenKey;

// Reads GetModuleFolder() + "zavo_auth.pem" into g_pClientTokenKey. Always true: without a key
// the application still starts and every API call fails the token check.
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
};

// Checks the request's Cookie header (m_mapHeaders["COOKIE"]) against the key and plaintext.
// Pure: the caller logs and answers.
EClientTokenResult CheckClientToken(const CStringMap& mapHeaders, EVP_PKEY* pKey, const std::string& strPlaintext);

// The violation text of a result; empty for Valid and DecryptionError.
const char* GetClientTokenViolation(EClientTokenResult result);
