/*
 * Finds the authority certificate a trust request means, reads it and accepts it only if it is
 * limited to the request's host.
 */
#include "tools/zavo-cert/TrustedAuthority.h"

#include "tools/zavo-cert/CertAuthority.h"
#include "tools/zavo-cert/UserCertificate.h"

// The same text as the common name that CCertAuthority::Create puts in the subject.
std::string AuthorityNickname(const std::string& strHost)
{
    return "Zavo local authority (" + strHost + ")";
}

// A path in the request wins over the user's own file. Each failure adds its reason to result, and
// authority may then be partly filled, so use it only after true.
bool LoadAuthority(const CTrustRequest& request, CAuthority& authority, CCertResult& result)
{
    authority.strPath = request.strAuthorityPem;
    if (authority.strPath.empty()) {
        CUserCertificateFiles files;
        if (!GetUserCertificateFiles(files, request.strName)) {
            result.Fail(kNoUserDataFolder);
            return false;
        }
        authority.strPath = files.strAuthorityPem;
    }
    std::string strError;
    if (!ReadCertificateFile(authority.strPath, authority.strPem, strError)) {
        result.Fail(strError + " (run zavo-cert create first)");
        return false;
    }
    if (!CheckAuthorityCertificate(authority.strPem, request.strHost, authority.strDer, strError)) {
        result.Fail(authority.strPath + ": " + strError);
        return false;
    }
    return true;
}
