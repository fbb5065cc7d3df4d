#pragma once
// A temporary home for zavo-cert tests: HOME and the XDG folders point into a fresh folder for
// the life of the object, so no test reads or changes the real user's files.
#include "tests/support/ChildProcess.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CertTestHome {
public:
    CertTestHome()
    {
        Set("HOME", m_dir.Path());
        Set("XDG_CONFIG_HOME", m_dir.Path() + "/.config");
        Unset("XDG_DATA_HOME");
    }
    ~CertTestHome()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    const std::string& Path() const { return m_dir.Path(); }
    std::string ZavoFolder() const { return m_dir.Path() + "/.local/share/zavo"; }

    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        if (m_saved.count(name) == 0) {
            const char* value = std::getenv(name.c_str());
            m_saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    TempDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The certificate at position nIndex of a PEM text (null when there is none).
inline X509Ptr ReadCertificateAt(const std::string& pem, int nIndex = 0)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    X509Ptr cert(nullptr, &X509_free);
    for (int i = 0; i <= nIndex; ++i) {
        cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    return cert;
}
