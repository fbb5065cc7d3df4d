#include "app/ServerCertificate.h"

#include "platform/ActionLog.h"
#include "platform/process/Process.h"
#include "tools/zavo-cert/UserTrust.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <filesystem>

namespace {

bool FileExists(const std::string& strPath)
{
    std::error_code ec;
    return std::filesystem::exists(strPath, ec);
}

void LogMessages(const CCertResult& result)
{
    for (const CCertMessage& message : result.messages) {
        message.bError ? LogError(message.strText) : LogInfo(message.strText);
    }
}

// The user's first start: what zavo-cert create and zavo-cert trust do, in that order.
void CreateAndTrust(const std::string& strHost, const std::string& strBeside)
{
    CUserCertificateFiles files;
    std::string strUser = GetUserCertificateFiles(files) ? files.strServerPem : std::string("(no data folder)");
    LogInfo("No server certificate (neither " + strUser + " nor " + strBeside + "): creating the user's own for " +
            strHost);
    const CCertResult created = CreateUserCertificate(strHost);
    LogMessages(created);
    if (created.bOk) {
        CTrustRequest request;
        request.strHost = strHost;
        LogMessages(TrustUserAuthority(request));
    }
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
    CUserCertificateFiles files;
    if (GetUserCertificateFiles(files) && FileExists(files.strServerPem)) {
        return files.strServerPem;
    }
    return GetModuleFolder() + kServerPemName;
}

void PrepareServerCertificate(const std::string& strHost)
{
    const std::string strBeside = GetModuleFolder() + kServerPemName;
    std::string strPath = GetServerCertificateFile();
    if (strPath == strBeside && !FileExists(strBeside)) {
        CreateAndTrust(strHost, strBeside);
        strPath = GetServerCertificateFile();
    }
    CheckExpiry(strPath, strPath != strBeside);
}
