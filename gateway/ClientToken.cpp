#include "gateway/ClientToken.h"

#include "gateway/ClientTokenEncoding.h"
#include "gateway/ClientTokenForm.h"
#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

EVP_PKEY* g_pClientTokenKey = nullptr;

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};

// A SubjectPublicKeyInfo block ("PUBLIC KEY") or a bare PKCS#1 block ("RSA PUBLIC KEY").
EVP_PKEY* ReadRsaPublicKey(const std::string& strPath)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(strPath.c_str(), "rb"));
    if (!file) {
        return nullptr;
    }
    EVP_PKEY* pKey = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&pKey, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder || !OSSL_DECODER_from_fp(decoder.get(), file.get()) || pKey == nullptr) {
        EVP_PKEY_free(pKey);
        return nullptr;
    }
    if (!EVP_PKEY_is_a(pKey, "RSA")) {
        EVP_PKEY_free(pKey);
        return nullptr;
    }
    return pKey;
}

// The values of the pairs named exactly "clientAuthToken", in the header's order. A piece
// without "=" names no cookie.
std::vector<std::string_view> FindTokenValues(std::string_view cookie)
{
    std::vector<std::string_view> values;
    for (;;) {
        const std::size_t nEnd = cookie.find(';');
        const std::string_view pair = cookie.substr(0, nEnd);
        const std::size_t nEquals = pair.find('=');
        if (nEquals != std::string_view::npos && TrimWhiteSpace(pair.substr(0, nEquals)) == GatewayText::kTokenCookie) {
            values.push_back(TrimWhiteSpace(pair.substr(nEquals + 1)));
        }
        if (nEnd == std::string_view::npos) {
            return values;
        }
        cookie.remove_prefix(nEnd + 1);
    }
}

// Public-key "decryption" of PKCS#1 v1.5 type 1 blocks: recovers what the private key's holder
// encrypted. False on any failure (the -1 of the log entry).
// One verification context per worker thread, made for the key it was made with: creating and
// initialising one fetches the algorithm from OpenSSL's shared store, under its locks, and was a
// visible part of each API call. The context holds a reference to its key.
struct CThreadVerifyContext {
    EVP_PKEY* pKey = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx;

    EVP_PKEY_CTX* For(EVP_PKEY* pWanted)
    {
        if (pKey != pWanted || !ctx) {
            ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, pWanted, nullptr));
            pKey = pWanted;
            if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
                ctx.reset();
            }
        }
        return ctx.get();
    }
};

bool RecoverToken(EVP_PKEY* pKey, const std::string& strCipher, std::string& strPlain)
{
    thread_local CThreadVerifyContext verify;
    EVP_PKEY_CTX* ctx = verify.For(pKey);
    if (ctx == nullptr) {
        return false;
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(EVP_PKEY_get_size(pKey)));
    std::size_t nOut = out.size();
    if (EVP_PKEY_verify_recover(ctx, out.data(), &nOut, reinterpret_cast<const unsigned char*>(strCipher.data()),
                                strCipher.size()) <= 0) {
        verify.ctx.reset();  // made afresh next time, whatever state the failure left
        return false;
    }
    strPlain.assign(reinterpret_cast<const char*>(out.data()), nOut);
    return true;
}

EClientTokenResult CheckRecoveredText(const std::string& strPlain, const std::string& strPlaintext,
                                      const CClientTokenPolicy& policy)
{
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
        // Written so that no expiry, however large, overflows.
        return policy.llNow - kTokenClockSkewSeconds < llExpiry ? EClientTokenResult::Valid
                                                                : EClientTokenResult::Expired;
    }
    case EClientTokenFormat::Unknown: break;
    }
    return EClientTokenResult::NotMatching;
}

EClientTokenResult CheckTokenValue(std::string_view value, EVP_PKEY* pKey, const std::string& strPlaintext,
                                   const CClientTokenPolicy& policy)
{
    // The ciphertext travels as Base64; a value that is not Base64 cannot be a token.
    std::string strCipher;
    if (pKey == nullptr || !DecodeClientTokenValue(value, strCipher) ||
        strCipher.size() != static_cast<std::size_t>(EVP_PKEY_get_size(pKey))) {
        return EClientTokenResult::DecryptionError;
    }
    std::string strPlain;
    if (!RecoverToken(pKey, strCipher, strPlain)) {
        return EClientTokenResult::DecryptionError;
    }
    return CheckRecoveredText(strPlain, strPlaintext, policy);
}
}  // namespace

bool LoadClientTokenKeyFile(const std::string& strPath)
{
    FreeClientTokenKey();
    g_pClientTokenKey = ReadRsaPublicKey(strPath);
    return true;
}

bool LoadClientTokenKey()
{
    return LoadClientTokenKeyFile(GetModuleFolder() + "zavo_auth.pem");
}

void FreeClientTokenKey()
{
    EVP_PKEY_free(g_pClientTokenKey);
    g_pClientTokenKey = nullptr;
}

EClientTokenResult CheckClientToken(const CStringMap& mapHeaders, EVP_PKEY* pKey, const std::string& strPlaintext,
                                    const CClientTokenPolicy& policy)
{
    auto itCookie = mapHeaders.find(GatewayText::kHeaderCookie);
    if (itCookie == mapHeaders.end()) {
        return EClientTokenResult::NoCookieHeader;
    }
    const std::vector<std::string_view> values = FindTokenValues(itCookie->second);
    EClientTokenResult result = EClientTokenResult::TokenNotFound;
    for (std::string_view value : values) {
        result = CheckTokenValue(value, pKey, strPlaintext, policy);
        if (result == EClientTokenResult::Valid) {
            break;
        }
    }
    return result;
}

CClientTokenPolicy CurrentClientTokenPolicy(const CGatewaySettings& settings)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return CClientTokenPolicy{settings.TokenFormat, std::chrono::duration_cast<std::chrono::seconds>(now).count()};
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
    return "";
}
