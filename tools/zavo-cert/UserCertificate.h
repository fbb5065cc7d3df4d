#pragma once
// The user's own endpoint certificate: where its files live, and "create", which makes a new
// authority for the endpoint's host name, issues the server certificate, writes both files and
// lets the authority's key go with the authority.
#include "tools/zavo-cert/CertAuthority.h"
#include "tools/zavo-cert/CertResult.h"

#include <string>

// The files of the user's certificate, in the user's Zavo data folder.
struct CUserCertificateFiles {
    std::string strFolder;  // $XDG_DATA_HOME/zavo, or ~/.local/share/zavo
    std::string strServerPem;  // zavo.pem: server certificate, its authority (the chain), its key; 0600
    std::string strAuthorityPem;  // zavo-ca.pem: the authority's certificate alone; 0644
};
inline constexpr const char* kServerPemName = "zavo.pem";
inline constexpr const char* kAuthorityPemName = "zavo-ca.pem";
// The endpoint's certificate is "zavo"; another name gives NAME.pem and NAME-ca.pem beside it, for
// a certificate of another host with an authority of its own (the development site's).
inline constexpr const char* kEndpointCertificateName = "zavo";

// True for a name the files can carry: 1 to 32 letters, digits, '-' and '_'.
bool IsCertificateFileName(const std::string& strName);

// False when the user's data folder cannot be determined (no HOME, no account entry).
bool GetUserCertificateFiles(CUserCertificateFiles& files, const std::string& strName = kEndpointCertificateName);
inline constexpr const char* kNoUserDataFolder =
    "cannot find the user's data folder (neither XDG_DATA_HOME nor HOME is set)";

// Makes a new authority and server certificate for strHost and replaces both files, each in one
// step. The authority's private key exists only in memory during the call.
CCertResult CreateUserCertificate(const std::string& strHost, int nDays = kDefaultServerCertificateDays,
                                  const std::string& strName = kEndpointCertificateName);

// The files in use and the server certificate's name and expiry (zavo-cert status); an empty
// fallback means there is none.
CCertResult DescribeUserCertificate(const std::string& strFallbackServerPem,
                                    const std::string& strName = kEndpointCertificateName);

// Reads a certificate file of ours (small: anything past 1 MiB is refused).
bool ReadCertificateFile(const std::string& strPath, std::string& strPem, std::string& strError);
