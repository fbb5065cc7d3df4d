#pragma once
// The RSA step of the client token check: the site's public key, and the recovery of what the
// holder of the matching private key signed (PKCS#1 v1.5). OpenSSL stays behind this header.
#include <cstddef>
#include <memory>
#include <string>

class CRsaPublicKey {
public:
    ~CRsaPublicKey();
    CRsaPublicKey(const CRsaPublicKey&) = delete;
    CRsaPublicKey& operator=(const CRsaPublicKey&) = delete;

    // A public-key block ("PUBLIC KEY") or a bare RSA block ("RSA PUBLIC KEY"); null when the
    // file or text cannot be read as an RSA public key.
    static std::unique_ptr<CRsaPublicKey> FromPemFile(const std::string& strPath);
    static std::unique_ptr<CRsaPublicKey> FromPem(const std::string& strPem);

    // The modulus size in bytes: the length every signature has.
    std::size_t Size() const;
    // What the signature recovers to; false when it does not check (the -1 of the log entry).
    bool Recover(const std::string& strSignature, std::string& strData) const;

private:
    struct Key;
    explicit CRsaPublicKey(std::unique_ptr<Key> pKey);
    std::unique_ptr<Key> m_pKey;
};
