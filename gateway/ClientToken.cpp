/*
 * Decides whether a request's cookie carries a token made with the site's private key.
 * CheckClientToken collects candidate values from the Cookie header, and each is decoded,
 * recovered with the public key and compared with the configured plaintext under the policy's
 * format and clock. The checks work only on their arguments; the loaders and FreeClientTokenKey
 * manage the one global key. Nothing here locks that key, so it must not be replaced or freed
 * while a check is using it.
 */
#include "gateway/ClientToken.h"

#include "gateway/ClientTokenEncoding.h"
#include "gateway/ClientTokenForm.h"
#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"
#include "gateway/RsaPublicKey.h"
#include "platform/ActionLog.h"
#include "platform/process/Process.h"
#include "platform/Text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

// Owns the key: the pointer comes from a released smart pointer and is deleted only by
// FreeClientTokenKey.
CRsaPublicKey* g_pClientTokenKey = nullptr;

namespace {
std::string DescribeMissingClientTokenKey(const std::string& strPath)
{
    // With the error_code overload a failed lookup does not throw; it returns false and is
    // reported as a missing file.
    std::error_code ec;
    const bool bThere = std::filesystem::exists(strPath, ec);
    return "The site's key for client tokens " + strPath +
           (bThere ? " cannot be read or holds no RSA public key" : " is missing") +
           ": every API call is refused (Cookie Decryption Error) until the site operator puts it there";
}

// The values of the first kMaxTokenCandidates pairs named exactly "clientAuthToken", in the
// header's order. A piece without "=" names no cookie.
std::vector<std::string_view> FindTokenValues(std::string_view cookie)
{
    // The views point into the caller's header text, which must outlive them.
    std::vector<std::string_view> values;
    // The limit counts matching cookies, not pairs, so unrelated cookies ahead of the token do not
    // use it up.
    while (values.size() < kMaxTokenCandidates) {
        const std::size_t nEnd = cookie.find(';');
        const std::string_view pair = cookie.substr(0, nEnd);
        const std::size_t nEquals = pair.find('=');
        // Splitting at the first "=" keeps Base64 padding in the value: "clientAuthToken=QUI="
        // yields "QUI=".
        if (nEquals != std::string_view::npos && TrimWhiteSpace(pair.substr(0, nEquals)) == GatewayText::kTokenCookie) {
            values.push_back(TrimWhiteSpace(pair.substr(nEquals + 1)));
        }
        if (nEnd == std::string_view::npos) {
            return values;
        }
        cookie.remove_prefix(nEnd + 1);
    }
    return values;
}

EClientTokenResult CheckRecoveredText(const std::string& strPlain, const std::string& strPlaintext,
                                      const CClientTokenPolicy& policy)
{
    // This tests the configured plaintext, not the recovered one: a setting of any other length
    // makes every token fail, whatever the format.
    if (strPlaintext.size() != kClientTokenPlaintextLength) {
        return EClientTokenResult::NotMatching;
    }
    switch (policy.format) {
    case EClientTokenFormat::Fixed:
        return strPlain == strPlaintext ? EClientTokenResult::Valid : EClientTokenResult::NotMatching;
    case EClientTokenFormat::Expiring: {
        std::int64_t llExpiry = 0;
        if (!ReadExpiringTokenPlaintext(strPlain, strPlaintext, llExpiry)) {
            return EClientTokenResult::NotMatching;
        }
        // Longer than the site may issue: not a token of this deployment, however genuine the
        // signature (a copy of it would work for as long as it says). Written so that no
        // expiry, however large, overflows.
        if (llExpiry - kTokenClockSkewSeconds > policy.llNow + policy.llMaxLifetime) {
            return EClientTokenResult::NotMatching;
        }
        // The skew extends acceptance past the expiry, with a strict bound: with a skew of 300
        // seconds, an expiry of 1000 is valid at 1299 and expired at 1300.
        return policy.llNow - kTokenClockSkewSeconds < llExpiry ? EClientTokenResult::Valid
                                                                : EClientTokenResult::Expired;
    }
    case EClientTokenFormat::Unknown: break;
    }
    // An unknown format ends here, so a bad setting refuses tokens rather than accepting them.
    return EClientTokenResult::NotMatching;
}

EClientTokenResult CheckTokenValue(std::string_view value, const CRsaPublicKey* pKey, const std::string& strPlaintext,
                                   const CClientTokenPolicy& policy)
{
    // The ciphertext travels as Base64; a value that is not Base64 cannot be a token.
    std::string strCipher;
    // The null test must come first because Size() is called on the key. The length test spares
    // the RSA operation for values that cannot be a ciphertext of this key.
    if (pKey == nullptr || !DecodeClientTokenValue(value, strCipher) ||
        strCipher.size() != pKey->Size()) {
        return EClientTokenResult::DecryptionError;
    }
    std::string strPlain;
    if (!pKey->Recover(strCipher, strPlain)) {
        return EClientTokenResult::DecryptionError;
    }
    return CheckRecoveredText(strPlain, strPlaintext, policy);
}
}  // namespace

bool LoadClientTokenKeyFile(const std::string& strPath)
{
    // The old key goes first, so a failed load leaves no key rather than the previous one.
    FreeClientTokenKey();
    g_pClientTokenKey = CRsaPublicKey::FromPemFile(strPath).release();
    return true;
}

bool LoadClientTokenKey()
{
    // The file name is appended directly, so the folder must already end in a separator.
    const std::string strPath = GetModuleFolder() + "zavo_auth.pem";
    LoadClientTokenKeyFile(strPath);
    if (g_pClientTokenKey == nullptr) {
        LogError(DescribeMissingClientTokenKey(strPath));
    }
    return true;
}

void FreeClientTokenKey()
{
    delete g_pClientTokenKey;
    // Resetting the pointer makes a repeated call harmless, and LoadClientTokenKeyFile relies on
    // that before the first load.
    g_pClientTokenKey = nullptr;
}

EClientTokenResult CheckClientToken(const CStringMap& mapHeaders, const CRsaPublicKey* pKey, const std::string& strPlaintext,
                                    const CClientTokenPolicy& policy)
{
    auto itCookie = mapHeaders.find(GatewayText::kHeaderCookie);
    if (itCookie == mapHeaders.end()) {
        return EClientTokenResult::NoCookieHeader;
    }
    const std::vector<std::string_view> values = FindTokenValues(itCookie->second);
    // This stays the result when the header holds no cookie of the right name.
    EClientTokenResult result = EClientTokenResult::TokenNotFound;
    for (std::string_view value : values) {
        // Each failure overwrites the one before: an expired token followed by a mismatched one
        // reports NotMatching.
        result = CheckTokenValue(value, pKey, strPlaintext, policy);
        if (result == EClientTokenResult::Valid) {
            break;
        }
    }
    return result;
}

CClientTokenPolicy CurrentClientTokenPolicy(const CGatewaySettings& settings)
{
    // The time is fixed when the policy is built, so a policy kept for later requests would judge
    // expiry by an old clock.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return CClientTokenPolicy{settings.TokenFormat, std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                              settings.TokenMaxLifetimeSeconds};
}

const char* GetClientTokenViolation(EClientTokenResult result)
{
    switch (result) {
    case EClientTokenResult::NoCookieHeader: return GatewayText::kCookieNotFound;
    case EClientTokenResult::TokenNotFound: return GatewayText::kTokenCookieNotFound;
    case EClientTokenResult::NotMatching: return GatewayText::kTokenNotMatching;
    case EClientTokenResult::Expired: return GatewayText::kTokenExpired;
    case EClientTokenResult::Valid:
    case EClientTokenResult::DecryptionError: break;
    }
    // Valid and DecryptionError both give an empty text, so callers must tell them apart by the
    // result itself.
    return "";
}
