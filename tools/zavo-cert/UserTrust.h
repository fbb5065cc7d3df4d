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
// exist yet), then every Firefox profile that holds cert9.db, the snap's profiles included.
std::vector<CNssDatabase> FindUserNssDatabases(const std::string& strHome);

// Adds the authority to every database (creating ~/.pki/nssdb when missing). A database that
// holds this very certificate is left alone; other certificates under our nickname (an older
// authority) are replaced.
CCertResult TrustUserAuthority(const CTrustRequest& request);
// Removes every certificate with our nickname from every database.
CCertResult UntrustUserAuthority(const CTrustRequest& request);
// Which databases trust the authority (zavo-cert status).
CCertResult DescribeTrust(const CTrustRequest& request);
