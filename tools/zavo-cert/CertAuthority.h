#pragma once
// The OpenSSL side of the user's endpoint certificate: an authority that can vouch for one host
// name only (critical X.509 name constraints: that DNS name, no IP address), and the server
// certificate it issues for that name. The authority's private key lives only inside a
// CCertAuthority and is cleared and freed with it; nothing here writes it anywhere.
#include <memory>
#include <string>
#include <vector>

// Validity of the server certificate when none is asked for; the authority lasts a little longer,
// so it never expires under a certificate it issued.
inline constexpr int kDefaultServerCertificateDays = 825;
inline constexpr int kAuthorityExtraDays = 7;
inline constexpr int kMaxCertificateDays = 3650;

// True for a DNS host name a certificate can name: dot-separated labels of letters, digits and
// inner hyphens, 1 to 63 characters each, 253 at most, not an IP address.
bool IsCertificateHostName(const std::string& strHost);

// A server certificate and its private key, as PEM text. The key is wiped from memory with it.
struct CServerCertificate {
    std::string strCertificatePem;
    std::string strKeyPem;
    ~CServerCertificate();
};

class CCertAuthority {
public:
    // A new authority for strHost (an ECDSA P-256 key made here), valid nDays plus
    // kAuthorityExtraDays. Null, with the reason, on failure.
    static std::unique_ptr<CCertAuthority> Create(const std::string& strHost, int nDays, std::string& strError);
    ~CCertAuthority();
    CCertAuthority(const CCertAuthority&) = delete;
    CCertAuthority& operator=(const CCertAuthority&) = delete;

    // Issues a server certificate for strHost valid nDays: ECDSA P-256, CA:FALSE, serverAuth,
    // the name in subjectAltName (an IP address as an IP name). It signs any name or address; the
    // name constraints make verifiers refuse every one but the authority's own name.
    bool Issue(const std::string& strHost, int nDays, CServerCertificate& server, std::string& strError) const;
    const std::string& GetCertificatePem() const { return m_strCertificatePem; }

private:
    struct Handles;
    explicit CCertAuthority(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> m_handles;
    std::string m_strCertificatePem;
};

// What a reader of a certificate file needs to know about its first certificate.
struct CCertificateSummary {
    std::string strHost;  // the first DNS name of subjectAltName
    std::string strNotAfter;  // "YYYY-MM-DD HH:MM:SS UTC"
    long long nSecondsLeft = 0;  // until it expires; zero or less once expired
    // Days until it expires, a part of a day counting as one (825 right after create).
    long long DaysLeft() const { return nSecondsLeft > 0 ? (nSecondsLeft + 86399) / 86400 : 0; }
};
bool SummariseCertificate(const std::string& strPem, CCertificateSummary& summary, std::string& strError);
// True when the first certificate of strPem is valid for strHost as a browser matches it
// (subjectAltName, wildcards, any letter case).
bool CertificateNamesHost(const std::string& strPem, const std::string& strHost);

// The certificates of a PEM text, each in DER form (for comparing two texts byte for byte).
std::vector<std::string> CertificatesAsDer(const std::string& strPem);

// Checks that strPem holds exactly one certificate, an authority whose critical name constraints
// permit strHost alone, and gives its DER form: what trust accepts before adding it anywhere.
bool CheckAuthorityCertificate(const std::string& strPem, const std::string& strHost, std::string& strDer,
                               std::string& strError);
