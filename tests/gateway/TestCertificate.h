#pragma once
// A self-signed ECDSA P-256 certificate for the tests' own TLS servers, written with its key
// into one PEM file (certificate first), the form zavo.pem has.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testcert {

// SHA-256 of the certificate's public key info, Base64: what Chromium's
// --ignore-certificate-errors-spki-list takes.
inline std::string SpkiHash(X509* pCert)
{
    unsigned char* der = nullptr;
    int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(pCert), &der);
    if (n <= 0) return std::string();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int nMd = 0;
    EVP_Digest(der, static_cast<std::size_t>(n), md, &nMd, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    std::string text(4 * ((nMd + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), md, nMd)));
    return text;
}

// Writes certificate and key for the names to strPath; returns the SPKI hash, empty on failure.
inline std::string WriteSelfSigned(const std::string& strPath, const std::vector<std::string>& names)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert || names.empty()) return std::string();
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names[0].c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    std::string san;
    for (const auto& n : names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                              std::pair<int, std::string>{NID_ext_key_usage, "serverAuth"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (ext == nullptr) return std::string();
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return std::string();
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(strPath.c_str(), "wb"), &std::fclose);
    if (!f || PEM_write_X509(f.get(), cert.get()) != 1 ||
        PEM_write_PrivateKey(f.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return std::string();
    }
    return SpkiHash(cert.get());
}

}  // namespace testcert
