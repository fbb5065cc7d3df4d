#include "platform/UserRootStore.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <random>
#include <string>

namespace {

// A self-signed certificate of its own for a test name, as DER.
std::string MakeRoot(const std::string& strCommonName)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device()() & 0x7FFFFFFF) + 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(strCommonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    unsigned char* p = nullptr;
    const int n = i2d_X509(cert.get(), &p);
    std::string der(reinterpret_cast<const char*>(p), n > 0 ? static_cast<std::size_t>(n) : 0);
    OPENSSL_free(p);
    return der;
}

// A store of the test's own: the user's roots are left alone ("ROOT" would also ask the user).
const char kStore[] = "ZavoTestStore";

// Add, find, replace and remove, as zavo-cert trust and untrust use them, on a name of the test's own.
TEST(UserRootStore, AnAuthorityIsAddedFoundReplacedAndRemovedByItsName)
{
    const std::string strName = "Zavo store test " + std::to_string(std::random_device()());
    const std::string first = MakeRoot(strName), second = MakeRoot(strName);
    ASSERT_FALSE(first.empty());
    std::string strError;
    bool bExact = true;
    ASSERT_EQ(FindUserRootCertificates(kStore, strName, first, bExact, strError), 0) << strError;
    EXPECT_FALSE(bExact);

    ASSERT_TRUE(AddUserRootCertificate(kStore, first, strError)) << strError;
    ASSERT_TRUE(AddUserRootCertificate(kStore, second, strError)) << strError;
    EXPECT_EQ(FindUserRootCertificates(kStore, strName, first, bExact, strError), 2);
    EXPECT_TRUE(bExact);

    // The newer one stays, the older goes.
    EXPECT_EQ(RemoveUserRootCertificates(kStore, strName, second, strError), 1) << strError;
    EXPECT_EQ(FindUserRootCertificates(kStore, strName, first, bExact, strError), 1);
    EXPECT_FALSE(bExact);
    EXPECT_EQ(FindUserRootCertificates(kStore, strName, second, bExact, strError), 1);
    EXPECT_TRUE(bExact);

    EXPECT_EQ(RemoveUserRootCertificates(kStore, strName, std::string(), strError), 1) << strError;
    EXPECT_EQ(FindUserRootCertificates(kStore, strName, second, bExact, strError), 0);
    EXPECT_EQ(FindUserRootCertificates(kStore, "Zavo store test, no such name", second, bExact, strError), 0);
}

}  // namespace
