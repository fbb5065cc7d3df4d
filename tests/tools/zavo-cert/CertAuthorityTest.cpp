/*
 * Tests the certificate authority code from the names it accepts to the certificates it writes.
 * Two table-driven suites check which host names pass and whether verifiers keep the authority to
 * its one name, asking OpenSSL in-process, the openssl program and NSS's certutil in turn. The
 * remaining tests read the fields of the server certificate and of the authority, and check which
 * authorities CheckAuthorityCertificate accepts. Authorities are made afresh inside each test, so
 * the tests share only constants. The openssl and certutil programs must be installed for the
 * tests that run them.
 */
#include "tools/zavo-cert/CertAuthority.h"

#include "gateway/GatewayDefaults.h"
#include "platform/ChildProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/zavo-cert/CertTestHome.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>

namespace {

// The case tables below are built from this at start-up, so it must stay defined above them. It
// needs at least one dot, because some cases cut off its first label.
const std::string kHost = kDevEndpointHostName;

// A name of n characters made of 50-character labels.
std::string LongName(std::size_t n)
{
    // The loop reaches lengths of 50, 101, 152, 203 and 254, and the name is then cut to n. A cut
    // can land on a separator: 51 would leave a trailing dot, which is invalid for another reason
    // than length.
    std::string strName;
    while (strName.size() < n) {
        strName += (strName.empty() ? "" : ".") + std::string(50, 'a');
    }
    strName.resize(n);
    return strName;
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct HostCase {
    const char* name;
    std::string strHost;
    bool bValid;
};

class HostNameTest : public ::testing::TestWithParam<HostCase> { };

TEST_P(HostNameTest, OnlyDnsNamesAreCertified)
{
    EXPECT_EQ(IsCertificateHostName(GetParam().strHost), GetParam().bValid) << GetParam().strHost;
}

// The length cases sit on the DNS limits: a label of 64 characters is one over the 63 allowed, and
// names of 253 and 254 lie on either side of the longest. LongName's labels stay at 50, so only
// the total length can decide there.
const HostCase kHostCases[] = {
    {"Development", kHost, true},
    {"SingleLabel", "localhost", true},
    {"Hyphens", "app-1.ledgro.localhost", true},
    {"Empty", "", false},
    {"IPv4", "127.0.0.1", false},
    {"IPv6", "::1", false},
    {"Wildcard", "*.ledgro.test", false},
    // Names go into extension texts and file names: nothing that could split or escape them.
    {"CommaInjection", "a.test,DNS:b.test", false},
    {"Path", "../etc/x", false},
    {"Blank", "a .test", false},
    {"EmptyLabel", "a..test", false},
    {"TrailingDot", "a.test.", false},
    {"LeadingHyphen", "-a.test", false},
    {"LongLabel", std::string(64, 'a') + ".test", false},
    {"TooLong", LongName(254), false},
    {"LongestName", LongName(253), true},
};
INSTANTIATE_TEST_SUITE_P(Cases, HostNameTest, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Verifies the chain in-process, without naming a host: the name constraints alone decide.
int VerifyInProcess(const std::string& strAuthorityPem, const std::string& strLeafPem)
{
    X509Ptr authority = ReadCertificateAt(strAuthorityPem);
    X509Ptr leaf = ReadCertificateAt(strLeafPem);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    // The store takes its own reference to the authority, so both owners may release it. The null
    // chain means no intermediates: the leaf must be signed by the authority directly. A failed
    // setup gives -1, which matches no expected result in the table.
    if (!authority || !leaf || X509_STORE_add_cert(store.get(), authority.get()) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr) != 1) {
        return -1;
    }
    // Adds the checks for a TLS server, so a leaf without that use would be refused too.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(ctx.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
}

struct SignedCase {
    const char* name;
    std::string strLeafHost;
    int nExpected;  // X509_V_OK or the error that refuses it
};

// Each case issues a leaf for one name and expects the same verdict from all three verifiers.
class NameConstraintTest : public ::testing::TestWithParam<SignedCase> { };

// The test holds the authority (and so its key) to sign other names exactly as create signs its
// own; what create writes never holds that key.
TEST_P(NameConstraintTest, TheAuthorityVouchesForItsNameAlone)
{
    const SignedCase& c = GetParam();
    std::string strError;
    std::unique_ptr<CCertAuthority> authority = CCertAuthority::Create(kHost, 30, strError);
    ASSERT_TRUE(authority) << strError;
    CServerCertificate leaf;
    // Issuing must succeed even for a foreign name: the case is about the verifiers refusing the
    // certificate, not about the authority declining to sign it.
    ASSERT_TRUE(authority->Issue(c.strLeafHost, 30, leaf, strError)) << strError;

    EXPECT_EQ(VerifyInProcess(authority->GetCertificatePem(), leaf.strCertificatePem), c.nExpected)
        << X509_verify_cert_error_string(c.nExpected);

    TempDir dir;
    std::ofstream(dir.Path() + "/ca.pem") << authority->GetCertificatePem();
    std::ofstream(dir.Path() + "/leaf.pem") << leaf.strCertificatePem;
    CProgramRun run = RunProgram(
        "openssl", {"verify", "-purpose", "sslserver", "-CAfile", dir.Path() + "/ca.pem", dir.Path() + "/leaf.pem"},
        10000);
    ASSERT_TRUE(run.bStarted) << run.strError;
    EXPECT_EQ(run.nExitCode == 0, c.nExpected == X509_V_OK) << run.strOutput << run.strErrors;
    // OpenSSL words the two errors as "permitted subtree violation" and "excluded subtree
    // violation"; the common part shows that the name constraints caused the refusal and not, say,
    // a bad signature.
    if (c.nExpected != X509_V_OK) {
        EXPECT_NE((run.strOutput + run.strErrors).find("subtree violation"), std::string::npos) << run.strErrors;
    }

    // NSS, which the browsers verify with, decides the same: the authority trusted in a database
    // of the test's own, the leaf checked for a server.
    const std::string db = "sql:" + dir.Path() + "/nssdb";
    // certutil -N creates the database files but needs the folder to exist.
    std::filesystem::create_directory(dir.Path() + "/nssdb");
    // The order counts: create the database, add the authority, then the leaf. "C,," trusts the
    // authority to issue server certificates; the leaf gets no trust of its own, so its validity
    // has to come from the chain.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-N", "-d", db, "--empty-password"},
          std::vector<std::string>{"-A", "-d", db, "-n", "authority", "-t", "C,,", "-i", dir.Path() + "/ca.pem"},
          std::vector<std::string>{"-A", "-d", db, "-n", "leaf", "-t", ",,", "-i", dir.Path() + "/leaf.pem"}}) {
        CProgramRun step = RunProgram("certutil", args, 30000);
        ASSERT_TRUE(step.Succeeded()) << step.strError << step.strErrors;
    }
    // "-u V" checks the leaf for use as a TLS server. Only the start is asserted, since a refusal
    // is the right outcome for many cases; the printed text decides.
    CProgramRun nss = RunProgram("certutil", {"-V", "-u", "V", "-n", "leaf", "-d", db}, 30000);
    ASSERT_TRUE(nss.bStarted) << nss.strError;
    const std::string said = nss.strOutput + nss.strErrors;
    EXPECT_EQ(said.find("certificate is valid") != std::string::npos, c.nExpected == X509_V_OK) << said;
    if (c.nExpected != X509_V_OK) {
        EXPECT_NE(said.find("not permitted to issue a certificate with this name"), std::string::npos) << said;
    }
}

// Cutting kHost after its first dot gives the parent domain: "app.example.test" would leave
// "example.test". Putting "x" in front gives "xapp.example.test", which ends in the same text but
// is another name, so a verifier comparing mere endings would fail that case.
const SignedCase kSignedCases[] = {
    {"ItsOwnName", kHost, X509_V_OK},
    {"AnotherSite", "www.example.com", X509_V_ERR_PERMITTED_VIOLATION},
    {"TheSitesDomain", kHost.substr(kHost.find('.') + 1), X509_V_ERR_PERMITTED_VIOLATION},
    {"ASibling", "app." + kHost.substr(kHost.find('.') + 1), X509_V_ERR_PERMITTED_VIOLATION},
    {"NameEndingLikeIt", "x" + kHost, X509_V_ERR_PERMITTED_VIOLATION},
    // A DNS subtree includes the names below it (RFC 5280); no certificate form narrows that.
    {"BelowItsName", "sub." + kHost, X509_V_OK},
    // Permitting a DNS name says nothing about IP names: every address is excluded as well.
    {"AnIPv4Address", "127.0.0.1", X509_V_ERR_EXCLUDED_VIOLATION},
    {"AnIPv6Address", "::1", X509_V_ERR_EXCLUDED_VIOLATION},
};
INSTANTIATE_TEST_SUITE_P(Cases, NameConstraintTest, ::testing::ValuesIn(kSignedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CertAuthority, ServerCertificateIsP256ForServersOfItsName)
{
    std::string strError;
    std::unique_ptr<CCertAuthority> authority = CCertAuthority::Create(kHost, 30, strError);
    ASSERT_TRUE(authority) << strError;
    CServerCertificate leaf;
    ASSERT_TRUE(authority->Issue(kHost, 30, leaf, strError)) << strError;
    X509Ptr cert = ReadCertificateAt(leaf.strCertificatePem);
    ASSERT_TRUE(cert);

    // The key is borrowed from the certificate and must not be freed; it stays valid as long as
    // cert does.
    EVP_PKEY* pKey = X509_get0_pubkey(cert.get());
    char group[64] = {};
    ASSERT_EQ(EVP_PKEY_get_group_name(pKey, group, sizeof(group), nullptr), 1);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_check_ca(cert.get()), 0);
    int nCritical = -1;
    // Returns a decoded copy that the caller frees, or null when the extension is missing.
    // nCritical becomes 1 for a critical extension, 0 for one that is not and -1 for an absent
    // one.
    auto* pBasic =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, &nCritical, nullptr));
    ASSERT_NE(pBasic, nullptr);
    EXPECT_EQ(pBasic->ca, 0);
    EXPECT_EQ(nCritical, 1);
    BASIC_CONSTRAINTS_free(pBasic);
    // Compared for equality, so an additional usage fails as well. A certificate without the
    // extension reports all bits set and fails too.
    EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
    EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
    EXPECT_EQ(X509_check_host(cert.get(), kHost.c_str(), kHost.size(), 0, nullptr), 1);
    EXPECT_NE(X509_get0_subject_key_id(cert.get()), nullptr);
    ASSERT_NE(X509_get0_authority_key_id(cert.get()), nullptr);
    X509Ptr issuer = ReadCertificateAt(authority->GetCertificatePem());
    // The leaf's authority key id must be the issuer's subject key id: this is how verifiers pick
    // the right authority when several share a name.
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_authority_key_id(cert.get()), X509_get0_subject_key_id(issuer.get())), 0);
    // A 128-bit random serial; the authority outlives the certificate.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr),
                                                       &BN_free);
    // A random serial may begin with zero bits, so its length is not always 128. A uniform 128-bit
    // value has 96 bits or fewer about once in 2^32, so this bound fails by chance only that
    // rarely.
    EXPECT_GT(BN_num_bits(serial.get()), 96);
    EXPECT_LE(BN_num_bits(serial.get()), 128);
    // Both were asked for with 30 days, and the comparison is strict: an authority ending in the
    // same second as its certificate would fail.
    EXPECT_LT(ASN1_TIME_compare(X509_get0_notAfter(cert.get()), X509_get0_notAfter(issuer.get())), 0);

    CCertificateSummary summary;
    ASSERT_TRUE(SummariseCertificate(leaf.strCertificatePem, summary, strError)) << strError;
    EXPECT_EQ(summary.strHost, kHost);
    EXPECT_EQ(summary.DaysLeft(), 30);
}

TEST(CertAuthority, AuthorityIsLimitedToTheNameAndNoAddress)
{
    std::string strError;
    std::unique_ptr<CCertAuthority> authority = CCertAuthority::Create(kHost, 30, strError);
    ASSERT_TRUE(authority) << strError;
    X509Ptr cert = ReadCertificateAt(authority->GetCertificatePem());
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_check_ca(cert.get()), 1);
    // The authority may sign certificates and revocation lists and nothing else; it cannot serve
    // as a server's certificate itself.
    EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
    int nCritical = -1;
    auto* pConstraints =
        static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_name_constraints, &nCritical, nullptr));
    ASSERT_NE(pConstraints, nullptr);
    EXPECT_EQ(nCritical, 1);
    // An assertion, since the next line reads entry 0. A second permitted name would widen what
    // the authority can vouch for, so exactly one is required.
    ASSERT_EQ(sk_GENERAL_SUBTREE_num(pConstraints->permittedSubtrees), 1);
    const GENERAL_NAME* pPermitted = sk_GENERAL_SUBTREE_value(pConstraints->permittedSubtrees, 0)->base;
    ASSERT_EQ(pPermitted->type, GEN_DNS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pPermitted->d.dNSName))), kHost);
    // Every IPv4 and every IPv6 address: address and mask all zero bits.
    std::vector<int> excludedLengths;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(pConstraints->excludedSubtrees); ++i) {
        const GENERAL_NAME* pExcluded = sk_GENERAL_SUBTREE_value(pConstraints->excludedSubtrees, i)->base;
        ASSERT_EQ(pExcluded->type, GEN_IPADD);
        const std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pExcluded->d.iPAddress)),
                                static_cast<std::size_t>(ASN1_STRING_length(pExcluded->d.iPAddress)));
        // A mask of zero bits compares no bit of an address, so the entry covers the whole address
        // family.
        EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));
        excludedLengths.push_back(ASN1_STRING_length(pExcluded->d.iPAddress));
    }
    // Address and mask are stored together: 4 + 4 bytes for IPv4 and 16 + 16 for IPv6. The
    // comparison also fixes the order, IPv4 first.
    EXPECT_EQ(excludedLengths, (std::vector<int>{8, 32}));
    // pPermitted and each pExcluded point into this structure, so it is freed only after the last
    // look at them.
    NAME_CONSTRAINTS_free(pConstraints);
}

TEST(CertAuthority, TrustAcceptsOnlyAnAuthorityLimitedToTheName)
{
    std::string strError;
    std::unique_ptr<CCertAuthority> authority = CCertAuthority::Create(kHost, 30, strError);
    ASSERT_TRUE(authority) << strError;
    std::string strDer;
    EXPECT_TRUE(CheckAuthorityCertificate(authority->GetCertificatePem(), kHost, strDer, strError)) << strError;
    // The DER handed back must be the very certificate in the PEM text, and the only one.
    EXPECT_EQ(CertificatesAsDer(authority->GetCertificatePem()), std::vector<std::string>{strDer});

    // The same authority is refused for another host: the name asked for must be the one it is
    // limited to.
    EXPECT_FALSE(CheckAuthorityCertificate(authority->GetCertificatePem(), "other.test", strDer, strError));
    CServerCertificate leaf;
    ASSERT_TRUE(authority->Issue(kHost, 30, leaf, strError));
    // A server certificate is no authority, even though it carries the right name.
    EXPECT_FALSE(CheckAuthorityCertificate(leaf.strCertificatePem, kHost, strDer, strError));
    // Two certificates in one text are refused although each would pass alone.
    EXPECT_FALSE(CheckAuthorityCertificate(authority->GetCertificatePem() + authority->GetCertificatePem(), kHost,
                                           strDer, strError));
    // An authority without name constraints, as any tool makes one.
    TempDir dir;
    // Without -out the certificate goes to standard output, where run.strOutput picks it up, while
    // the key goes to its own file. -nodes leaves the key unencrypted, so no passphrase is asked
    // for.
    CProgramRun run = RunProgram("openssl",
                                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                  "-keyout", dir.Path() + "/k.pem", "-subj", "/CN=" + kHost, "-days", "2"},
                                 10000);
    ASSERT_TRUE(run.Succeeded()) << run.strErrors;
    EXPECT_FALSE(CheckAuthorityCertificate(run.strOutput, kHost, strDer, strError));
    // The subject carries the accepted name, so the message must show that the missing constraints
    // caused the refusal.
    EXPECT_NE(strError.find("name constraints"), std::string::npos) << strError;
}

}  // namespace
