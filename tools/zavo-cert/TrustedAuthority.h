#pragma once
// The authority a trust request names, read and checked, for each system's way of trusting it
// (UserTrust.cpp: posix/ on Linux, win32/ on Windows).
#include "tools/zavo-cert/CertResult.h"
#include "tools/zavo-cert/UserTrust.h"

#include <string>

struct CAuthority {
    std::string strPath;  // the PEM file it was read from
    std::string strPem;
    std::string strDer;
};

// The request's authority (its file, else the user's NAME-ca.pem), which must be one of ours for
// the request's host; false with the reason in result.
bool LoadAuthority(const CTrustRequest& request, CAuthority& authority, CCertResult& result);
