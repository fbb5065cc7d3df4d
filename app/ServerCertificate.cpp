#include "app/ServerCertificate.h"

#include "platform/ActionLog.h"
#include "platform/files/UserFiles.h"
#include "platform/process/Process.h"
#include "tools/zavo-cert/UserTrust.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <filesystem>

namespace {

// A name in the folder, a link that leads nowhere included.
bool NameExists(const std::string& strPath)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(strPath, ec));
}

// The two places a certificate may come from, and why one that is there may not be used: the
// user's holds the user's key and must be theirs alone (a data folder that another user
// controls, through XDG_DATA_HOME, could hand in a key of theirs); the operator's is meant for
// every user to read, but not for every user to change.
struct CCertificatePlaces {
    std::string strUser;  // empty when the user's data folder is not known
    bool bUserThere = false;
    std::string strUserRefusal;
    std::string strBeside = GetModuleFolder() + kServerPemName;
    bool bBesideThere = false;
    std::string strBesideRefusal;
};

CCertificatePlaces FindCertificatePlaces()
{
    CCertificatePlaces places;
    CUserCertificateFiles files;
    if (GetUserCertificateFiles(files)) {
        places.strUser = files.strServerPem;
        places.bUserThere = NameExists(places.strUser);
        if (places.bUserThere) {
            IsPrivateUserFile(places.strUser, places.strUserRefusal);
        }
    }
    places.bBesideThere = NameExists(places.strBeside);
    if (places.bBesideThere) {
        IsNotWritableByEveryone(places.strBeside, places.strBesideRefusal);
    }
    return places;
}

void LogMessages(const CCertResult& result, const std::string& strPrefix = std::string())
{
    for (const CCertMessage& message : result.messages) {
        message.bError ? LogError(strPrefix + message.strText) : LogInfo(strPrefix + message.strText);
    }
}

// The user's first start: what zavo-cert create and zavo-cert trust do, in that order.
void CreateAndTrust(const std::string& strHost)
{
    const CCertResult created = CreateUserCertificate(strHost);
    LogMessages(created);
    if (created.bOk) {
        CTrustRequest request;
        request.strHost = strHost;
        LogMessages(TrustUserAuthority(request));
    }
}

// A browser installed or first started since the last start has a database without our
// authority: it is added now, so the site connects from this start on.
void TrustNewProfiles(const std::string& strHost)
{
    CTrustRequest request;
    request.strHost = strHost;
    LogMessages(TrustNewDatabases(request), "Browser trust: ");
}

// A certificate for another name than EndpointHostName (the setting changed since it was made):
// the browser would refuse it. The user's own is made anew for the name; an operator's file is
// the operator's to replace. True when the user's own was made anew.
bool CheckName(const std::string& strPath, bool bUsersOwn, const std::string& strHost)
{
    std::string strPem;
    std::string strError;
    CCertificateSummary summary;
    // An unreadable file is the server's to report when it loads it.
    if (!ReadCertificateFile(strPath, strPem, strError) || !SummariseCertificate(strPem, summary, strError) ||
        CertificateNamesHost(strPem, strHost)) {
        return false;
    }
    const std::string strMismatch = "Server certificate " + strPath + " is for " +
                                    (summary.strHost.empty() ? std::string("no host name") : summary.strHost) +
                                    ", not for EndpointHostName " + strHost;
    if (!bUsersOwn) {
        LogError(strMismatch + ": the site operator must replace it");
        return false;
    }
    LogInfo(strMismatch + ": making the user's own anew");
    CreateAndTrust(strHost);
    return true;
}

void CheckExpiry(const std::string& strPath, bool bUsersOwn)
{
    std::string strPem;
    std::string strError;
    CCertificateSummary summary;
    // An unreadable file is the server's to report when it loads it.
    if (!ReadCertificateFile(strPath, strPem, strError) || !SummariseCertificate(strPem, summary, strError)) {
        return;
    }
    if (summary.nSecondsLeft > static_cast<long long>(kCertificateRenewalDays) * 86400) {
        return;
    }
    const std::string strWhen = summary.nSecondsLeft <= 0 ? "expired on " + summary.strNotAfter
                                                          : "expires on " + summary.strNotAfter + " (" +
                                                                std::to_string(summary.DaysLeft()) + " days left)";
    const std::string strRenew =
        bUsersOwn ? "renew it with 'zavo-cert create' and then 'zavo-cert trust'" : "the site operator must replace it";
    LogError("Server certificate " + strPath + " " + strWhen + ": " + strRenew);
}

}  // namespace

std::string GetServerCertificateFile()
{
    const CCertificatePlaces places = FindCertificatePlaces();
    if (places.bUserThere && places.strUserRefusal.empty()) {
        return places.strUser;
    }
    // A refused file is never loaded: the server then reports that it has no certificate.
    return places.strBesideRefusal.empty() ? places.strBeside : std::string();
}

void PrepareServerCertificate(const std::string& strHost)
{
    const CCertificatePlaces places = FindCertificatePlaces();
    for (const std::string& strRefusal : {places.strUserRefusal, places.strBesideRefusal}) {
        if (!strRefusal.empty()) {
            LogError("Server certificate refused: " + strRefusal);
        }
    }
    // No key of ours is made where the user's file was refused: that folder is not safe for one.
    if (!places.bUserThere && !places.bBesideThere) {
        CUserCertificateFiles files;
        const std::string strUser =
            GetUserCertificateFiles(files) ? files.strServerPem : std::string("(no data folder)");
        LogInfo("No server certificate (neither " + strUser + " nor " + places.strBeside +
                "): creating the user's own for " + strHost);
        CreateAndTrust(strHost);
    }
    const std::string strPath = GetServerCertificateFile();
    if (!strPath.empty()) {
        const bool bUsersOwn = strPath != places.strBeside;
        // A certificate made anew just now has its full time ahead.
        if (!CheckName(strPath, bUsersOwn, strHost)) {
            CheckExpiry(strPath, bUsersOwn);
        }
    }
}

void TrustNewBrowserProfiles(const std::string& strHost)
{
    const CCertificatePlaces places = FindCertificatePlaces();
    if (places.bUserThere && places.strUserRefusal.empty()) {
        TrustNewProfiles(strHost);
    }
}
