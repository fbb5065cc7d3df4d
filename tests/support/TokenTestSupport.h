#pragma once
// Token keys and tokens for the gateway's tests: the site's side of the client token, made in
// process with OpenSSL so that every case (wrong key, other lengths) is at hand.
#include "gateway/RsaPublicKey.h"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tokentest {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey MakeRsaKey(unsigned nBits = 2048)
{
    return Pkey(EVP_RSA_gen(nBits));
}

// The raw ciphertext of the plaintext: private-key encryption with PKCS#1 v1.5 padding.
inline std::string Encrypt(EVP_PKEY* pKey, const std::string& strPlain)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pKey, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    std::vector<unsigned char> out(static_cast<std::size_t>(EVP_PKEY_get_size(pKey)));
    std::size_t n = out.size();
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(strPlain.data()),
                      strPlain.size()) <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// Writes the public half as a public-key block, or as a bare RSA block when bBareRsa.
inline bool WritePublicKey(EVP_PKEY* pKey, const std::string& strPath, bool bBareRsa = false)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(strPath.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    if (!bBareRsa) return PEM_write_PUBKEY(f.get(), pKey) == 1;
    // "RSA PUBLIC KEY": the key type's own structure.
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> enc(
        OSSL_ENCODER_CTX_new_for_pkey(pKey, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr),
        &OSSL_ENCODER_CTX_free);
    return enc && OSSL_ENCODER_to_fp(enc.get(), f.get()) == 1;
}

inline bool WritePrivateKey(EVP_PKEY* pKey, const std::string& strPath)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(strPath.c_str(), "wb"), &std::fclose);
    return f && PEM_write_PrivateKey(f.get(), pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

// The public half as the token check holds it.
inline std::unique_ptr<CRsaPublicKey> PublicKeyOf(EVP_PKEY* pKey)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    char* pData = nullptr;
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), pKey) != 1) return nullptr;
    const long n = BIO_get_mem_data(bio.get(), &pData);
    return CRsaPublicKey::FromPem(std::string(pData, static_cast<std::size_t>(n)));
}

}  // namespace tokentest
