#pragma once
// The endpoint's certificate file: the user's own (zavo-cert's, with an authority that can vouch
// for the endpoint's host name only) comes first; an operator's zavo.pem beside the executable
// serves users who have none. A user with neither gets one of their own at the first start.
#include <string>

// Days before the certificate's end from which every start logs that it must be renewed.
inline constexpr int kCertificateRenewalDays = 30;

// The user's zavo.pem when it exists and is private to the user (their own regular file, not a
// link, mode 0600 or narrower), else zavo.pem beside the executable unless every user may change
// it; empty when that one is refused too, so the server starts without one.
std::string GetServerCertificateFile();

// Runs before the server starts. Logs an error entry for each zavo.pem that is there and refused,
// saying why. With no certificate at all, makes the user's own and trusts its authority in the
// user's browsers (zavo-cert create and trust), logging each step; a failure leaves the server to
// report the missing file as before. Nothing is made in place of a refused file. A certificate in
// use that is not for strHost is made anew (and trusted) when it is the user's own, and logged as
// an error when it is the operator's. Then logs an error entry when the certificate in use ends
// within kCertificateRenewalDays (or has ended).
void PrepareServerCertificate(const std::string& strHost);
// With the user's own certificate in use, adds its authority to each browser database that has
// appeared since without it (one certutil per database), logging each. Runs after the server's
// start, which it must not delay.
void TrustNewBrowserProfiles(const std::string& strHost);
