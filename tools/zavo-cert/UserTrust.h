#pragma once
// Trust in the user's authority where the user's browsers look for it: the user's NSS database
// (~/.pki/nssdb, which Chromium reads), the certificate database of every Firefox profile, and,
// for root only, the system's certificate store. NSS databases are changed with Debian's
// certutil (libnss3-tools), run with an argument vector, never through a shell. On Windows the
// same three operations work on the user's root store instead (win32/UserTrust.cpp).
#include "tools/zavo-cert/CertResult.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <string>
#include <vector>

// The nickname our authority carries in every NSS database.
std::string AuthorityNickname(const std::string& strHost);
// Trusted to issue server certificates, nothing else.
inline constexpr const char* kAuthorityTrustFlags = "C,,";
// Where --system puts the authority, as zavo-HOST.crt, for update-ca-certificates.
inline constexpr const char* kSystemCertificateFolder = "/usr/local/share/ca-certificates";

struct CTrustRequest {
    std::string strHost;
    // The authority's certificate; empty: the user's zavo-ca.pem.
    std::string strAuthorityPem;
    // Also the system store (root only).
    bool bSystem = false;
    // Which of the user's certificates (zavo-ca.pem, or NAME-ca.pem) when strAuthorityPem is empty.
    std::string strName = kEndpointCertificateName;
};

struct CNssDatabase {
    std::string strFolder;  // certutil's -d sql:FOLDER
    std::string strBrowser;  // who reads it, for the messages
};
// The user's NSS databases under strHome: ~/.pki/nssdb first (listed even when it does not
// exist yet), then every Firefox profile: those each profiles.ini lists (made or not) and other
// folders holding cert9.db, in ~/.mozilla/firefox, strConfigHome/mozilla/firefox (the
// XDG_CONFIG_HOME), ~/.config/mozilla/firefox, the snap's and the flatpak's folders; each once.
std::vector<CNssDatabase> FindUserNssDatabases(const std::string& strHome, const std::string& strConfigHome = "");

// Adds the authority to every database (creating ~/.pki/nssdb when missing). A database that
// holds this very certificate is left alone; other certificates under our nickname (an older
// authority) are replaced.
CCertResult TrustUserAuthority(const CTrustRequest& request);
// Removes every certificate with our nickname from every database; until the next trust, Zavo's
// start leaves the databases alone.
CCertResult UntrustUserAuthority(const CTrustRequest& request);
// Zavo's start: trust where it is missing (a profile made since, a renewed authority), saying
// only what changed; nothing after an untrust. Windows has one store and nothing to do here.
CCertResult TrustNewDatabases(const CTrustRequest& request);
// Which databases trust the authority (zavo-cert status).
CCertResult DescribeTrust(const CTrustRequest& request);
