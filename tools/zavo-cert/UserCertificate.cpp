/*
 * Keeps a user's certificate as two PEM files in the data folder, creating them and describing
 * them for a status report. Both operations first turn the certificate's name into paths and
 * report through a CCertResult, which gathers messages in order and remembers any failure.
 * Creation finishes all key and certificate work in memory before it replaces a file, so a refused
 * host or validity leaves the old pair as it was. Description reads the stored file back and falls
 * back to another path only when the user's own file is absent.
 */
#include "tools/zavo-cert/UserCertificate.h"

#include "platform/files/MappedFile.h"
#include "platform/process/Process.h"
#include "platform/files/UserFiles.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstring>
#include <filesystem>

namespace {
// Checked before the content is copied into a string, so a wrong path to a huge file costs no such
// copy.
constexpr std::size_t kMaxCertificateFile = 1024 * 1024;

// "for HOST, valid until DATE (N days left)".
std::string DescribeCertificate(const CCertificateSummary& summary)
{
    std::string strLeft = summary.nSecondsLeft <= 0 ? "expired" : std::to_string(summary.DaysLeft()) + " days left";
    return "for " + summary.strHost + ", valid until " + summary.strNotAfter + " (" + strLeft + ")";
}

// The description of a certificate file's first certificate, or why it cannot be read.
std::string DescribeCertificateFile(const std::string& strPath, bool& bReadable)
{
    std::string strPem;
    std::string strError;
    CCertificateSummary summary;
    // Reading comes first and the summary only if it worked, so strError holds the reason of the
    // step that failed.
    bReadable = ReadCertificateFile(strPath, strPem, strError) && SummariseCertificate(strPem, summary, strError);
    return bReadable ? DescribeCertificate(summary) : "(unreadable: " + strError + ")";
}
}  // namespace

// The name becomes part of a file name, so dots and slashes are refused: it cannot lead out of the
// folder.
bool IsCertificateFileName(const std::string& strName)
{
    if (strName.empty() || strName.size() > 32) {
        return false;
    }
    for (char c : strName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// Fills files only on success. The name "dev" gives dev.pem and dev-ca.pem.
bool GetUserCertificateFiles(CUserCertificateFiles& files, const std::string& strName)
{
    std::string strDataHome;
    if (!IsCertificateFileName(strName) || !GetUserDataHome(strDataHome)) {
        return false;
    }
    files.strFolder = strDataHome + "/zavo";
    files.strServerPem = files.strFolder + "/" + strName + ".pem";
    files.strAuthorityPem = files.strFolder + "/" + strName + "-ca.pem";
    return true;
}

bool ReadCertificateFile(const std::string& strPath, std::string& strPem, std::string& strError)
{
    CMappedFile file;
    if (!file.Open(strPath)) {
        strError = "cannot read " + strPath + ": " + std::strerror(file.GetLastError());
        return false;
    }
    if (file.GetSize() > kMaxCertificateFile) {
        strError = strPath + " is too large for a certificate file";
        return false;
    }
    strPem.assign(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    return true;
}

CCertResult CreateUserCertificate(const std::string& strHost, int nDays, const std::string& strName)
{
    CCertResult result;
    CUserCertificateFiles files;
    if (!GetUserCertificateFiles(files, strName)) {
        return result.Fail(kNoUserDataFolder);
    }
    std::string strError;
    CServerCertificate server;
    std::string strAuthorityPem;
    {
        // The authority lives for this block only: its key goes with it.
        std::unique_ptr<CCertAuthority> authority = CCertAuthority::Create(strHost, nDays, strError);
        if (!authority || !authority->Issue(strHost, nDays, server, strError)) {
            return result.Fail(strError);
        }
        // A copy, since the getter returns a reference into an authority that ends with this
        // block.
        strAuthorityPem = authority->GetCertificatePem();
    }
    if (!CreateUserFolders(files.strFolder, strError)) {
        return result.Fail(strError);
    }
    CCertificateSummary summary;
    if (!SummariseCertificate(server.strCertificatePem, summary, strError)) {
        return result.Fail(strError);
    }
    // The server's certificate must come first: SummariseCertificate and CertificateNamesHost read
    // only the first one, and TLS servers expect the chain to follow it.
    std::string strServerPem = server.strCertificatePem + strAuthorityPem + server.strKeyPem;
    // The outcome is kept in a variable so that the joined text, which contains the key, is wiped
    // before either return.
    const bool bWritten = ReplaceFileContent(files.strServerPem, strServerPem, 0600, strError);
    OPENSSL_cleanse(strServerPem.data(), strServerPem.size());
    if (!bWritten) {
        return result.Fail(strError);
    }
    result.Note("wrote " + files.strServerPem + ": the server certificate " + DescribeCertificate(summary) +
                ", its authority and its key (mode 0600)");
    // zavo.pem first: a zavo-ca.pem newer than zavo.pem would name an authority nothing uses.
    if (!ReplaceFileContent(files.strAuthorityPem, strAuthorityPem, 0644, strError)) {
        return result.Fail(strError);
    }
    result.Note("wrote " + files.strAuthorityPem + ": the authority's certificate, limited to " + strHost);
    result.Note("the authority's private key is destroyed: it was never written anywhere");
    return result;
}

// The user's own file decides the result once it exists: if it is unreadable, the result fails and
// the fallback is not tried.
CCertResult DescribeUserCertificate(const std::string& strFallbackServerPem, const std::string& strName)
{
    CCertResult result;
    CUserCertificateFiles files;
    if (!GetUserCertificateFiles(files, strName)) {
        return result.Fail(kNoUserDataFolder);
    }
    const auto noteInUse = [&result](const std::string& strPath) {
        bool bReadable = false;
        const std::string strText =
            "certificate in use: " + strPath + " " + DescribeCertificateFile(strPath, bReadable);
        // Fail returns a reference and Note returns nothing; the cast gives both branches the same
        // type.
        bReadable ? result.Note(strText) : (void)result.Fail(strText);
    };
    std::error_code ec;
    // With an error code exists does not throw; a path that cannot be examined counts as missing.
    if (std::filesystem::exists(files.strServerPem, ec)) {
        noteInUse(files.strServerPem);
        // A missing authority file is only noted, because the server file already carries that
        // certificate in its chain.
        if (std::filesystem::exists(files.strAuthorityPem, ec)) {
            result.Note("authority: " + files.strAuthorityPem);
        } else {
            result.Note("authority: none (" + files.strAuthorityPem + " is missing)");
        }
        return result;
    }
    result.Note("no certificate of the user (" + files.strServerPem + " is missing)");
    if (!strFallbackServerPem.empty() && std::filesystem::exists(strFallbackServerPem, ec)) {
        noteInUse(strFallbackServerPem);
        return result;
    }
    return result.Fail("no certificate in use: run zavo-cert create");
}
