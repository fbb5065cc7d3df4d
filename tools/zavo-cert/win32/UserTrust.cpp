// Trust on Windows: the authority goes into the current user's root store (platform/UserRootStore.h),
// where Edge and Chrome look; an older authority of ours for the same host is replaced. There is
// no system-wide step: --system is refused.
#include "tools/zavo-cert/UserTrust.h"

#include "platform/UserRootStore.h"
#include "tools/zavo-cert/TrustedAuthority.h"

namespace {
// Used in messages only; the store itself is chosen by kUserRootStore.
const char kStore[] = "the user's root store";

// Runs first in trust and untrust, so a refused --system changes nothing.
bool MayOnlyUser(const CTrustRequest& request, CCertResult& result)
{
    if (request.bSystem) {
        result.Fail("--system has no meaning on Windows: the authority goes into the user's root store");
        return false;
    }
    return true;
}
}  // namespace

// Brings the store to exactly one authority for the host. The new one is added before the older
// ones are removed, so a failure in between leaves at least one in place.
CCertResult TrustUserAuthority(const CTrustRequest& request)
{
    CCertResult result;
    CAuthority authority;
    if (!MayOnlyUser(request, result) || !LoadAuthority(request, authority, result)) {
        return result;
    }
    const std::string strName = AuthorityNickname(request.strHost);
    std::string strError;
    bool bExact = false;
    const int nFound = FindUserRootCertificates(kUserRootStore, strName, authority.strDer, bExact, strError);
    // A negative count means the store could not be searched, which is different from 0, nothing
    // found.
    if (nFound < 0) {
        return result.Fail(strError);
    }
    // Both conditions are needed. If ours is there beside an older one (bExact with a count of 2),
    // the adding is skipped, the older one is removed and the message says "replaced in".
    if (bExact && nFound == 1) {
        result.Note(std::string("already present in ") + kStore);
        return result;
    }
    if (!bExact && !AddUserRootCertificate(kUserRootStore, authority.strDer, strError)) {
        return result.Fail(strError);
    }
    // The authority's own bytes are passed along to mark the one certificate that must stay.
    const int nRemoved = RemoveUserRootCertificates(kUserRootStore, strName, authority.strDer, strError);
    if (nRemoved < 0) {
        return result.Fail(strError);
    }
    result.Note((nRemoved > 0 ? "replaced in " : "added to ") + std::string(kStore));
    return result;
}

// Works by nickname alone and loads no authority, so it still works when the certificate files are
// gone. Finding nothing is a success.
CCertResult UntrustUserAuthority(const CTrustRequest& request)
{
    CCertResult result;
    if (!MayOnlyUser(request, result)) {
        return result;
    }
    std::string strError;
    const int nRemoved =
        RemoveUserRootCertificates(kUserRootStore, AuthorityNickname(request.strHost), std::string(), strError);
    if (nRemoved < 0) {
        return result.Fail(strError);
    }
    result.Note(nRemoved > 0 ? std::string("removed from ") + kStore : std::string("not present in ") + kStore);
    return result;
}

CCertResult DescribeTrust(const CTrustRequest& request)
{
    CCertResult result;
    CAuthority authority;
    if (!LoadAuthority(request, authority, result)) {
        return result;
    }
    std::string strError;
    bool bExact = false;
    const int nFound = FindUserRootCertificates(kUserRootStore, AuthorityNickname(request.strHost), authority.strDer,
                                                bExact, strError);
    if (nFound < 0) {
        return result.Fail(strError);
    }
    // An exact match counts as trusted even if older authorities of the same name stand beside it;
    // trust would clear those.
    if (bExact) {
        result.Note(std::string("trusted in ") + kStore);
    } else if (nFound > 0) {
        result.Note("another Zavo authority for " + request.strHost + " in " + kStore + " (run zavo-cert trust)");
    } else {
        result.Note(std::string("not trusted in ") + kStore);
    }
    return result;
}

// Does nothing here: trust lives in the user's one store, so there are no separate databases that
// could turn up later.
CCertResult TrustNewDatabases(const CTrustRequest&)
{
    return CCertResult();
}
