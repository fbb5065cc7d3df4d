/*
 * Builds a self-signed certificate authority with OpenSSL, signs server certificates with its key,
 * and reads certificates back from PEM text. Creating and issuing take the same path: the request
 * is checked, an unsigned certificate is filled in, extensions are added one at a time, and the
 * signature comes last because it covers all the rest. The reading functions share nothing with a
 * live authority and parse their text afresh on each call. Failures travel through OpenSSL's
 * per-thread error queue: Reason turns the oldest entry into text and empties the queue, while
 * IsAddressText and CertificatesAsDer clear the errors they expect.
 */
#include "tools/zavo-cert/CertAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

// These deleters let unique_ptr own OpenSSL objects, so every early return below frees what was
// made so far. The raw pointers taken with get() only borrow.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
// X509_get_ext_d2i hands out a decoded copy that the caller owns, apart from the certificate it
// came from.
struct ConstraintsFree {
    void operator()(NAME_CONSTRAINTS* p) const { NAME_CONSTRAINTS_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

// A long has 32 bits on Windows; the longest span asked for here, (3650 + 7) * 86400 = 315,964,800
// seconds, still fits.
constexpr long kSecondsPerDay = 24L * 3600;
// Certificates start an hour back, so a clock a little behind still accepts them.
constexpr long kBackdateSeconds = 3600;

// The reason, followed by OpenSSL's own first word on it.
std::string Reason(const std::string& strWhat)
{
    unsigned long nError = ERR_get_error();
    // Without this, entries left behind by one failure would be reported as the cause of the next.
    ERR_clear_error();
    if (nError == 0) {
        return strWhat;
    }
    char buffer[256];
    ERR_error_string_n(nError, buffer, sizeof(buffer));
    return strWhat + " (" + buffer + ")";
}

// The bytes belong to the BIO and go when it is freed, so they are copied out. An empty BIO gives
// an empty string.
std::string BioText(BIO* pBio)
{
    char* pData = nullptr;
    long n = BIO_get_mem_data(pBio, &pData);
    return n > 0 ? std::string(pData, static_cast<std::size_t>(n)) : std::string();
}

// An empty string means failure; Create and Issue both test for it.
std::string CertificatePem(X509* pCert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), pCert) != 1) {
        return std::string();
    }
    return BioText(bio.get());
}

// Builds one extension from OpenSSL's configuration syntax, where a leading "critical," sets the
// critical flag. The context supplies the certificates that some values are computed from: "hash"
// digests the key of pCert, "keyid" copies the key identifier of pIssuer. For a self-signed
// certificate both are the same object.
bool AddExtension(X509* pCert, X509* pIssuer, int nNid, const std::string& strValue)
{
    X509V3_CTX ctx;
    // No configuration database is attached, so a value must be complete in itself and cannot
    // refer to a section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExtension = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, strValue.c_str());
    if (pExtension == nullptr) {
        return false;
    }
    bool bOk = X509_add_ext(pCert, pExtension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not adding it worked.
    X509_EXTENSION_free(pExtension);
    return bOk;
}

// Version 3, a random 128-bit serial (no two of our certificates share issuer and serial, which
// browsers' certificate caches would take badly), the validity and the names; signed later.
Cert NewCertificate(EVP_PKEY* pKey, const std::vector<std::pair<const char*, std::string>>& subject, long nSeconds)
{
    Cert cert(X509_new());
    BIGNUM* pSerial = BN_new();
    // The chain stops at the first failure, so no call sees a null certificate or serial. Both
    // times count from now: nSeconds is what remains from this moment, and the backdated hour
    // comes on top of it.
    bool bOk = cert && pSerial && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
               BN_rand(pSerial, 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
               BN_to_ASN1_INTEGER(pSerial, X509_get_serialNumber(cert.get())) != nullptr &&
               X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) != nullptr &&
               X509_gmtime_adj(X509_getm_notAfter(cert.get()), nSeconds) != nullptr &&
               X509_set_pubkey(cert.get(), pKey) == 1;
    BN_free(pSerial);
    X509_NAME* pName = bOk ? X509_get_subject_name(cert.get()) : nullptr;
    // The pairs are appended in the order given, each as a name component of its own. After a
    // failure bOk skips the remaining calls, so the null pName is never used.
    for (const auto& [pszField, strValue] : subject) {
        bOk =
            bOk && X509_NAME_add_entry_by_txt(pName, pszField, MBSTRING_UTF8,
                                              reinterpret_cast<const unsigned char*>(strValue.c_str()), -1, -1, 0) == 1;
    }
    return bOk ? std::move(cert) : nullptr;
}

// An IPv4 or IPv6 address in text form, as a certificate's IP name takes it.
bool IsAddressText(const std::string& strText)
{
    ASN1_OCTET_STRING* pAddress = a2i_IPADDRESS(strText.c_str());
    ASN1_OCTET_STRING_free(pAddress);
    // Most host names fail this parse. The error that leaves behind would otherwise turn up in the
    // next Reason as the cause of something unrelated.
    ERR_clear_error();
    return pAddress != nullptr;
}

// The gate in front of Create and Issue, run before any key is made. Only Issue allows an address,
// since an authority is made for a DNS name. Host names are later pasted into comma-separated
// extension text, so the narrow alphabet of IsCertificateHostName also keeps a name from adding
// fields there.
bool CheckRequest(const std::string& strHost, int nDays, std::string& strError, bool bAddressAllowed = false)
{
    if (!IsCertificateHostName(strHost) && !(bAddressAllowed && IsAddressText(strHost))) {
        strError = "'" + strHost + "' is not a host name a certificate can name";
        return false;
    }
    if (nDays < 1 || nDays > kMaxCertificateDays) {
        strError = "the validity must be 1 to " + std::to_string(kMaxCertificateDays) + " days";
        return false;
    }
    return true;
}

// Gives two lower-case digits for each byte, so 8 bytes make 16 digits. More than 16 bytes, or a
// failing random generator, gives an empty string.
std::string RandomHex(int nBytes)
{
    unsigned char bytes[16];
    std::string strHex;
    if (nBytes > static_cast<int>(sizeof(bytes)) || RAND_bytes(bytes, nBytes) != 1) {
        return strHex;
    }
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (int i = 0; i < nBytes; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        strHex += digits;
    }
    return strHex;
}

}  // namespace

bool IsCertificateHostName(const std::string& strHost)
{
    if (strHost.empty() || strHost.size() > 253) {
        return false;
    }
    std::size_t nStart = 0;
    std::string strLastLabel;
    // The bound includes size() itself: a trailing dot leaves nStart there, and the empty label
    // that follows is then seen and refused.
    while (nStart <= strHost.size()) {
        std::size_t nEnd = strHost.find('.', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strHost.size();
        }
        const std::string strLabel = strHost.substr(nStart, nEnd - nStart);
        if (strLabel.empty() || strLabel.size() > 63 || strLabel.front() == '-' || strLabel.back() == '-') {
            return false;
        }
        for (unsigned char c : strLabel) {
            if (!std::isalnum(c) && c != '-') {
                return false;
            }
        }
        strLastLabel = strLabel;
        nStart = nEnd + 1;
    }
    // A numeric last label is how an IPv4 address ends; no top-level domain looks like that.
    for (unsigned char c : strLastLabel) {
        if (!std::isdigit(c)) {
            return true;
        }
    }
    return false;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that is
// about to be released.
CServerCertificate::~CServerCertificate()
{
    OPENSSL_cleanse(strKeyPem.data(), strKeyPem.size());
}

// Defined here so that the header needs no OpenSSL types. The destructor of CCertAuthority must
// therefore stay in this file, where the type is complete.
struct CCertAuthority::Handles {
    Pkey key;
    Cert cert;
};

CCertAuthority::CCertAuthority(std::unique_ptr<Handles> handles) : m_handles(std::move(handles))
{
    // The text is made once and kept. A constructor cannot return a failure, so Create checks for
    // an empty string afterwards.
    m_strCertificatePem = CertificatePem(m_handles->cert.get());
}

CCertAuthority::~CCertAuthority()
{
    // EVP_PKEY_free clears the private scalar before it releases the memory.
    m_handles->key.reset();
}

// Every failure returns null with strError set, and the handles free whatever was made by then. An
// authority is handed out only once it is signed and its PEM text exists.
std::unique_ptr<CCertAuthority> CCertAuthority::Create(const std::string& strHost, int nDays, std::string& strError)
{
    if (!CheckRequest(strHost, nDays, strError)) {
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->key.reset(EVP_EC_gen("P-256"));
    if (!handles->key) {
        strError = Reason("cannot make the authority's key");
        return nullptr;
    }
    // A subject of its own for every authority: NSS databases keep certificates apart by subject,
    // and a renewed authority must never be taken for the one it replaces.
    const long nSeconds = (nDays + kAuthorityExtraDays) * kSecondsPerDay;
    // With the default of 825 days, nSeconds is (825 + 7) * 86400 = 71,884,800.
    handles->cert = NewCertificate(
        handles->key.get(),
        {{"O", "Zavo"}, {"OU", "authority " + RandomHex(8)}, {"CN", "Zavo local authority (" + strHost + ")"}},
        nSeconds);
    X509* pCert = handles->cert.get();
    // The constraints are what make this authority harmless: a stolen key could vouch for this
    // one name and nothing else, no other DNS name and no IP address.
    const std::string strConstraints =
        "critical,permitted;DNS:" + strHost + ",excluded;IP:0.0.0.0/0.0.0.0,excluded;IP:::/::";
    // The order matters: "keyid:always" copies the subject key identifier out of this same
    // certificate, so that extension must already be there, and an extension added after X509_sign
    // would not be covered by the signature. pathlen:0 lets the authority sign server certificates
    // but no further authority below it.
    bool bOk = pCert != nullptr && X509_set_issuer_name(pCert, X509_get_subject_name(pCert)) == 1 &&
               AddExtension(pCert, pCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
               AddExtension(pCert, pCert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               AddExtension(pCert, pCert, NID_subject_key_identifier, "hash") &&
               AddExtension(pCert, pCert, NID_authority_key_identifier, "keyid:always") &&
               AddExtension(pCert, pCert, NID_name_constraints, strConstraints) &&
               X509_sign(pCert, handles->key.get(), EVP_sha256()) > 0;
    if (!bOk) {
        strError = Reason("cannot make the authority's certificate");
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<CCertAuthority> authority(new CCertAuthority(std::move(handles)));
    if (authority->m_strCertificatePem.empty()) {
        strError = Reason("cannot write the authority's certificate");
        return nullptr;
    }
    return authority;
}

// Makes a fresh key for each certificate and signs with the authority's. nDays is not compared
// with the authority's own expiry, so callers should pass the count they gave Create and issue
// within the extra days. The server structure is meaningful only after true: its certificate may
// be set before writing the key fails.
bool CCertAuthority::Issue(const std::string& strHost, int nDays, CServerCertificate& server,
                           std::string& strError) const
{
    if (!CheckRequest(strHost, nDays, strError, true)) {
        return false;
    }
    const std::string strName = (IsAddressText(strHost) ? "IP:" : "DNS:") + strHost;
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) {
        strError = Reason("cannot make the server key");
        return false;
    }
    Cert cert = NewCertificate(key.get(), {{"CN", strHost}}, nDays * kSecondsPerDay);
    X509* pCert = cert.get();
    X509* pIssuer = m_handles->cert.get();
    // The issuer must equal the authority's subject and the key identifier must match its key,
    // since verifiers use these to find the signer. The signature is made with the authority's
    // key, not the new one.
    bool bOk = pCert != nullptr && X509_set_issuer_name(pCert, X509_get_subject_name(pIssuer)) == 1 &&
               AddExtension(pCert, pIssuer, NID_basic_constraints, "critical,CA:FALSE") &&
               AddExtension(pCert, pIssuer, NID_key_usage, "critical,digitalSignature") &&
               AddExtension(pCert, pIssuer, NID_ext_key_usage, "serverAuth") &&
               AddExtension(pCert, pIssuer, NID_subject_alt_name, strName) &&
               AddExtension(pCert, pIssuer, NID_subject_key_identifier, "hash") &&
               AddExtension(pCert, pIssuer, NID_authority_key_identifier, "keyid:always") &&
               X509_sign(pCert, m_handles->key.get(), EVP_sha256()) > 0;
    if (!bOk) {
        strError = Reason("cannot make the server certificate");
        return false;
    }
    server.strCertificatePem = CertificatePem(pCert);
    // A secure-memory BIO holds the private key's text in OpenSSL's secure heap where one is set
    // up. The copy in strKeyPem is wiped by the structure's destructor.
    Bio bio(BIO_new(BIO_s_secmem()));
    if (server.strCertificatePem.empty() || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        strError = Reason("cannot write the server certificate");
        return false;
    }
    server.strKeyPem = BioText(bio.get());
    return true;
}

// Reads the first certificate only. The signature is not checked.
bool SummariseCertificate(const std::string& strPem, CCertificateSummary& summary, std::string& strError)
{
    Bio bio(BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size())));
    Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) {
        strError = Reason("no certificate");
        return false;
    }
    // Starting from a blank summary keeps the host of an earlier call from surviving when this
    // certificate has no DNS name; strHost is then empty.
    summary = CCertificateSummary();
    GENERAL_NAMES* pNames =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; pNames != nullptr && i < sk_GENERAL_NAME_num(pNames); ++i) {
        const GENERAL_NAME* pName = sk_GENERAL_NAME_value(pNames, i);
        if (pName->type == GEN_DNS) {
            const ASN1_STRING* pText = pName->d.dNSName;
            summary.strHost.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pText)),
                                   static_cast<std::size_t>(ASN1_STRING_length(pText)));
            break;
        }
    }
    GENERAL_NAMES_free(pNames);
    const ASN1_TIME* pNotAfter = X509_get0_notAfter(cert.get());
    std::tm tm{};
    int nDays = 0;
    int nSeconds = 0;
    // A null start time means now. Days and seconds carry the same sign, so an expired certificate
    // gives a total of zero or less.
    if (ASN1_TIME_to_tm(pNotAfter, &tm) != 1 || ASN1_TIME_diff(&nDays, &nSeconds, nullptr, pNotAfter) != 1) {
        strError = Reason("unreadable expiry");
        return false;
    }
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S UTC", &tm);
    summary.strNotAfter = buffer;
    // One day and one hour left gives 86400 + 3600 = 90,000 seconds, which DaysLeft rounds up to
    // 2.
    summary.nSecondsLeft = static_cast<long long>(nDays) * kSecondsPerDay + nSeconds;
    return true;
}

bool CertificateNamesHost(const std::string& strPem, const std::string& strHost)
{
    Bio bio(BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size())));
    Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // X509_check_host returns a negative number on an internal error, which a plain truth test
    // would take for a match.
    return cert && X509_check_host(cert.get(), strHost.data(), strHost.size(), 0, nullptr) == 1;
}

// Other PEM blocks, such as a private key, are skipped, so a file with a server certificate, its
// authority and a key gives two entries. A certificate that cannot be parsed ends the list there,
// and text without any gives an empty one.
std::vector<std::string> CertificatesAsDer(const std::string& strPem)
{
    std::vector<std::string> ders;
    Bio bio(BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size())));
    while (bio) {
        Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) {
            break;
        }
        // Starting from null makes i2d_X509 allocate the buffer, which is then ours to free.
        unsigned char* pDer = nullptr;
        int n = i2d_X509(cert.get(), &pDer);
        if (n > 0) {
            ders.emplace_back(reinterpret_cast<const char*>(pDer), static_cast<std::size_t>(n));
        }
        OPENSSL_free(pDer);
    }
    // The loop ends on the "no more certificates" error; it says nothing about the text.
    ERR_clear_error();
    return ders;
}

// Parses the single certificate, then requires the CA property and a critical name constraint with
// one permitted entry, a DNS name equal to strHost in any letter case. strDer is written only on
// success.
bool CheckAuthorityCertificate(const std::string& strPem, const std::string& strHost, std::string& strDer,
                               std::string& strError)
{
    std::vector<std::string> ders = CertificatesAsDer(strPem);
    // A server file that carries its chain holds two certificates and is refused here.
    if (ders.size() != 1) {
        strError = "the file must hold exactly one certificate";
        return false;
    }
    // d2i_X509 moves the pointer it is given, so it gets one of its own.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ders[0].data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(ders[0].size())));
    if (!cert || X509_check_ca(cert.get()) == 0) {
        strError = "the certificate is no authority";
        return false;
    }
    int nCritical = 0;
    std::unique_ptr<NAME_CONSTRAINTS, ConstraintsFree> constraints(
        static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_name_constraints, &nCritical, nullptr)));
    bool bOnlyHost = false;
    // nCritical is 1 only for an extension that is present once and marked critical. A missing
    // list of permitted names counts as -1 and so fails the test too.
    if (constraints && nCritical == 1 && sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees) == 1) {
        const GENERAL_NAME* pBase = sk_GENERAL_SUBTREE_value(constraints->permittedSubtrees, 0)->base;
        if (pBase->type == GEN_DNS) {
            const ASN1_STRING* pText = pBase->d.dNSName;
            const std::string strName(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pText)),
                                      static_cast<std::size_t>(ASN1_STRING_length(pText)));
            bOnlyHost = OPENSSL_strcasecmp(strName.c_str(), strHost.c_str()) == 0;
        }
    }
    ERR_clear_error();
    if (!bOnlyHost) {
        strError = "the authority is not limited to " + strHost + " by critical name constraints";
        return false;
    }
    strDer = std::move(ders[0]);
    return true;
}
