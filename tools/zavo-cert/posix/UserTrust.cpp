/*
 * Adds one host's authority to the user's NSS databases, removes it from them and reports on it,
 * by running certutil on each database in turn. The databases are searched for afresh on each
 * call, and the authority is recognised by its nickname, its trust flags and its exact DER bytes.
 * A failure in one database is recorded and the next one is still tried. With --system the
 * certificate also goes into a file of the system store. A marker file left by untrust tells
 * TrustNewDatabases to do nothing until a full trust succeeds.
 */
#include "tools/zavo-cert/UserTrust.h"

#include "platform/process/posix/ChildProgram.h"
#include "platform/process/Process.h"
#include "platform/files/Profile.h"
#include "platform/files/UserFiles.h"
#include "tools/zavo-cert/CertAuthority.h"
#include "tools/zavo-cert/TrustedAuthority.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

// certutil ends within a second; the bound only keeps a locked or broken database from holding
// the caller (Zavo's start-up among them).
constexpr int kToolTimeoutMs = 30000;

// All certutil calls pass through here for the shared time limit and the install hint. The hint is
// added only when the program could not be started, as any other failure has its own text.
CProgramRun Certutil(const std::vector<std::string>& args)
{
    CProgramRun run = RunProgram("certutil", args, kToolTimeoutMs);
    if (!run.bStarted) {
        run.strError += " (install libnss3-tools)";
    }
    return run;
}

// Why a run failed, in one line.
std::string Why(const std::string& strProgram, const CProgramRun& run)
{
    // The order matters: a program that never started has neither output nor exit status, and one
    // that ran out of time has no status worth showing. After that the first line of its error
    // output is used, or the exit status when it printed nothing.
    if (!run.bStarted) {
        return "cannot run " + run.strError;
    }
    if (run.bTimedOut) {
        return strProgram + " did not end within " + std::to_string(kToolTimeoutMs / 1000) + " s";
    }
    std::string strLine = run.strErrors.substr(0, run.strErrors.find('\n'));
    return strLine.empty() ? strProgram + " ended with status " + std::to_string(run.nExitCode) : strLine;
}

// The "sql:" prefix makes certutil use the cert9.db format, the same file HasDatabase looks for.
std::string SqlDatabase(const CNssDatabase& db)
{
    return "sql:" + db.strFolder;
}

// Names a database in messages by folder and browser, since a user may have several Firefox
// profiles.
std::string Where(const CNssDatabase& db)
{
    return db.strFolder + " (" + db.strBrowser + ")";
}

// A folder alone does not count: without cert9.db there is nothing to list, and the callers either
// create the database or pass it over. An error while looking counts as no database.
bool HasDatabase(const std::string& strFolder)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(strFolder + "/cert9.db", ec);
}

// The trust attributes of every certificate with the nickname, from certutil's listing: one line
// per certificate, the nickname padded with blanks, then the attributes.
bool ListNickname(const CNssDatabase& db, const std::string& strNickname, std::vector<std::string>& trusts,
                  std::string& strError)
{
    // Listing without -n succeeds even when the nickname is not there, so "absent" (true with an
    // empty trusts) stays apart from "unreadable" (false).
    CProgramRun run = Certutil({"-L", "-d", SqlDatabase(db)});
    if (!run.Succeeded()) {
        strError = Why("certutil", run);
        return false;
    }
    trusts.clear();
    std::istringstream lines(run.strOutput);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased and skipped below.
        strLine.erase(strLine.find_last_not_of(" \t\r") + 1);
        // The split is at the last blank because a nickname may itself contain blanks while the
        // attributes do not. A line "My CA    C,," gives the name "My CA" and the attributes
        // "C,,". The heading lines are split too, but their text does not equal the nickname.
        const std::size_t nBlank = strLine.find_last_of(" \t");
        if (nBlank == std::string::npos) {
            continue;
        }
        std::string strName = strLine.substr(0, nBlank);
        strName.erase(strName.find_last_not_of(" \t") + 1);
        if (strName == strNickname) {
            trusts.push_back(strLine.substr(nBlank + 1));
        }
    }
    return true;
}

// True when the database holds exactly our certificate under the nickname, trusted as we trust it.
bool HoldsExactly(const CNssDatabase& db, const std::string& strNickname, const std::vector<std::string>& trusts,
                  const CAuthority& authority)
{
    // This cheap test on the listing already at hand saves a certutil run when the count or the
    // flags are wrong. Two certificates under the nickname fail it even if one of them is ours, so
    // that the caller clears both.
    if (trusts.size() != 1 || trusts[0] != kAuthorityTrustFlags) {
        return false;
    }
    // With -a certutil prints the certificate as PEM. Comparing the decoded bytes tells a renewed
    // authority from the older one, which has the same nickname because that depends on the host
    // only.
    CProgramRun run = Certutil({"-L", "-d", SqlDatabase(db), "-n", strNickname, "-a"});
    std::vector<std::string> ders = CertificatesAsDer(run.strOutput);
    return run.Succeeded() && ders.size() == 1 && ders[0] == authority.strDer;
}

// A database without a password, as Chromium makes it on first start.
bool CreateDatabase(const CNssDatabase& db, std::string& strError)
{
    // certutil -N needs the folder to exist, so it is made first.
    if (!CreateUserFolders(db.strFolder, strError)) {
        return false;
    }
    CProgramRun run = Certutil({"-N", "-d", SqlDatabase(db), "--empty-password"});
    if (!run.Succeeded()) {
        strError = Why("certutil", run);
        return false;
    }
    return true;
}

// Runs one deletion for each certificate the listing showed, so nCount must come from a fresh
// ListNickname. A count of 0 runs nothing and succeeds, which lets callers skip a test of their
// own. It stops at the first failure, and what was deleted before stays deleted.
bool RemoveNickname(const CNssDatabase& db, const std::string& strNickname, std::size_t nCount, std::string& strError)
{
    for (std::size_t i = 0; i < nCount; ++i) {
        CProgramRun run = Certutil({"-D", "-d", SqlDatabase(db), "-n", strNickname});
        if (!run.Succeeded()) {
            strError = Why("certutil", run);
            return false;
        }
    }
    return true;
}

// Only a missing home folder is an error. Without a configuration folder the search still covers
// the places below the home folder.
bool FindDatabases(std::vector<CNssDatabase>& dbs, CCertResult& result)
{
    std::string strHome;
    if (!GetHomeFolder(strHome)) {
        result.Fail("cannot find the user's home folder");
        return false;
    }
    std::string strConfigHome;
    dbs = FindUserNssDatabases(strHome, GetAppDataFolder(strConfigHome) ? strConfigHome : std::string());
    return true;
}

// Checks before anything changes, so a refused --system changes nothing at all.
bool MaySystem(const CTrustRequest& request, CCertResult& result)
{
    if (request.bSystem && !IsSuperUser()) {
        result.Fail("--system changes the system's certificate store and needs root (sudo zavo-cert ... --system)");
        return false;
    }
    return true;
}

// The file name depends on the host alone, for example zavo-app.ledgro.localhost.crt, so trust,
// untrust and status find the same file without storing a path. update-ca-certificates takes in
// only files ending in .crt.
std::string SystemCertificatePath(const std::string& strHost)
{
    return std::string(kSystemCertificateFolder) + "/zavo-" + strHost + ".crt";
}

// After a removal the tool must rebuild its links afresh: a plain run leaves the removed
// certificate's hashed link behind.
void UpdateSystemStore(bool bFresh, CCertResult& result)
{
    const std::vector<std::string> args = bFresh ? std::vector<std::string>{"--fresh"} : std::vector<std::string>{};
    CProgramRun run = RunProgram("update-ca-certificates", args, kToolTimeoutMs);
    if (run.Succeeded()) {
        result.Note(bFresh ? "ran update-ca-certificates --fresh" : "ran update-ca-certificates");
    } else {
        result.Fail(Why("update-ca-certificates", run));
    }
}

// Writes the authority as a file of the system store and rebuilds the store. MaySystem must have
// passed before.
void TrustInSystem(const CTrustRequest& request, const CAuthority& authority, CCertResult& result)
{
    const std::string strPath = SystemCertificatePath(request.strHost);
    std::string strOld;
    std::string strError;
    std::error_code ec;
    // Noted before the file is written, because afterwards it would always exist. It decides both
    // the wording and whether the store is rebuilt afresh.
    const bool bExists = std::filesystem::exists(strPath, ec);
    // The file counts as present only if it holds this one certificate and nothing more. One that
    // exists but cannot be read is treated as different and replaced.
    if (bExists && ReadCertificateFile(strPath, strOld, strError) &&
        CertificatesAsDer(strOld) == std::vector<std::string>{authority.strDer}) {
        result.Note("already present in " + strPath);
        return;
    }
    // The store's folder belongs to the system: made like any other (0755) if it is missing.
    std::filesystem::create_directories(kSystemCertificateFolder, ec);
    // Mode 0644 because other users' programs must be able to read a certificate of the system
    // store.
    if (!ReplaceFileContent(strPath, authority.strPem, 0644, strError)) {
        result.Fail(strError);
        return;
    }
    result.Note((bExists ? "replaced in " : "added to ") + strPath);
    UpdateSystemStore(bExists, result);
}

// Needs no authority, only the host, so it also works when the user's certificate files are gone.
// The store is rebuilt only if a file was really removed.
void UntrustInSystem(const CTrustRequest& request, CCertResult& result)
{
    const std::string strPath = SystemCertificatePath(request.strHost);
    std::error_code ec;
    if (!std::filesystem::exists(strPath, ec)) {
        result.Note("not present in " + strPath);
        return;
    }
    if (!std::filesystem::remove(strPath, ec)) {
        result.Fail("cannot remove " + strPath + ": " + ec.message());
        return;
    }
    result.Note("removed " + strPath);
    UpdateSystemStore(true, result);
}

struct CFirefoxRoot {
    std::string strFolder;  // where profiles.ini and the profiles are
    std::string strBrowser;
};

// Where Firefox keeps its profiles: the old place, the XDG one (where today's Firefox makes a
// new account's profile), and those of the snap and the flatpak.
std::vector<CFirefoxRoot> FirefoxProfileRoots(const std::string& strHome, const std::string& strConfigHome)
{
    std::vector<CFirefoxRoot> roots{{strHome + "/.mozilla/firefox", "Firefox"}};
    // This is often the same folder as the ~/.config entry below. The double is harmless, since
    // FindUserNssDatabases drops profiles it has already seen.
    if (!strConfigHome.empty()) {
        roots.push_back({strConfigHome + "/mozilla/firefox", "Firefox"});
    }
    roots.push_back({strHome + "/.config/mozilla/firefox", "Firefox"});
    roots.push_back({strHome + "/snap/firefox/common/.mozilla/firefox", "Firefox snap"});
    roots.push_back({strHome + "/.var/app/org.mozilla.firefox/.mozilla/firefox", "Firefox flatpak"});
    roots.push_back({strHome + "/.var/app/org.mozilla.firefox/config/mozilla/firefox", "Firefox flatpak"});
    return roots;
}

// The profiles of one root: each one profiles.ini lists (its database is made on trust when
// Firefox has not made it yet), and any other folder there that holds a database; sorted.
std::vector<std::string> FirefoxProfiles(const std::string& strRoot)
{
    std::set<std::string> folders;
    CProfile ini;
    ini.SetPath(strRoot + "/profiles.ini");
    for (const std::string& strSection : ini.GetSectionNames()) {
        // Takes the sections whose name begins with "Profile", such as Profile0, and passes over
        // the others, such as General.
        if (strSection.rfind("Profile", 0) != 0) {
            continue;
        }
        const std::string strPath = ini.GetProfileString(strSection, "Path", std::string());
        if (strPath.empty()) {
            continue;
        }
        // Without an IsRelative key the path itself decides: one that starts with '/' is absolute,
        // any other is below the root. "Profiles/ab.default" thus becomes strRoot +
        // "/Profiles/ab.default". The index 0 is valid because empty paths were skipped above.
        const bool bRelative = ini.GetProfileInt(strSection, "IsRelative", strPath[0] == '/' ? 0 : 1) != 0;
        folders.insert(bRelative ? strRoot + "/" + strPath : strPath);
    }
    std::error_code ec;
    // With the error code a root that does not exist gives an empty loop instead of an exception,
    // which is the usual case for most of the roots.
    for (const auto& entry : std::filesystem::directory_iterator(strRoot, ec)) {
        if (HasDatabase(entry.path().string())) {
            folders.insert(entry.path().string());
        }
    }
    return std::vector<std::string>(folders.begin(), folders.end());
}

// The trust itself; bReportPresent false leaves out the databases that need nothing.
CCertResult TrustDatabases(const CTrustRequest& request, bool bReportPresent)
{
    CCertResult result;
    CAuthority authority;
    std::vector<CNssDatabase> dbs;
    // Everything that can refuse the whole request comes before the first change: the rights for
    // --system, the authority's files and the home folder. The || stops at the first failure, so
    // only that one is reported.
    if (!MaySystem(request, result) || !LoadAuthority(request, authority, result) || !FindDatabases(dbs, result)) {
        return result;
    }
    const std::string strNickname = AuthorityNickname(request.strHost);
    for (const CNssDatabase& db : dbs) {
        std::string strError;
        // A missing database is made, then goes through the same steps as the others: its listing
        // has no entry of ours, and the authority is added below.
        if (!HasDatabase(db.strFolder)) {
            if (!CreateDatabase(db, strError)) {
                result.Fail("cannot create " + Where(db) + ": " + strError);
                continue;
            }
            result.Note("created " + Where(db));
        }
        std::vector<std::string> trusts;
        if (!ListNickname(db, strNickname, trusts, strError)) {
            result.Fail("cannot read " + Where(db) + ": " + strError);
            continue;
        }
        if (HoldsExactly(db, strNickname, trusts, authority)) {
            if (bReportPresent) {
                result.Note("already present in " + Where(db));
            }
            continue;
        }
        // The older entries go before the new one is added. Otherwise two authorities would stand
        // under one nickname, and HoldsExactly would refuse the database on every later run.
        if (!RemoveNickname(db, strNickname, trusts.size(), strError)) {
            result.Fail("cannot remove the older authority from " + Where(db) + ": " + strError);
            continue;
        }
        CProgramRun run = Certutil(
            {"-A", "-d", SqlDatabase(db), "-n", strNickname, "-t", kAuthorityTrustFlags, "-i", authority.strPath});
        if (!run.Succeeded()) {
            result.Fail("cannot add to " + Where(db) + ": " + Why("certutil", run));
            continue;
        }
        // trusts still holds the listing from before the removal, so empty means that nothing of
        // ours was there.
        result.Note((trusts.empty() ? "added to " : "replaced in ") + Where(db));
    }
    // The system step runs even if a user's database failed; the two do not depend on each other.
    if (request.bSystem) {
        TrustInSystem(request, authority, result);
    }
    return result;
}

// Left by untrust, so that Zavo's start does not undo what the user asked for; empty without
// the user's Zavo folder (then there is no authority to trust either).
std::string WithdrawnMarker(const CTrustRequest& request)
{
    CUserCertificateFiles files;
    std::error_code ec;
    // The marker is kept per certificate name, so with --name demo it is "demo-untrusted" and
    // holds back that authority only.
    if (!GetUserCertificateFiles(files, request.strName) || !std::filesystem::is_directory(files.strFolder, ec)) {
        return std::string();
    }
    return files.strFolder + "/" + request.strName + "-untrusted";
}

}  // namespace

// Chromium's database comes first and is listed even when it does not exist, so that trust can
// create it. The Firefox profiles follow in the order of their roots.
std::vector<CNssDatabase> FindUserNssDatabases(const std::string& strHome, const std::string& strConfigHome)
{
    std::vector<CNssDatabase> dbs{{strHome + "/.pki/nssdb", "Chromium"}};
    std::set<std::string> seen;
    for (const CFirefoxRoot& root : FirefoxProfileRoots(strHome, strConfigHome)) {
        for (const std::string& strFolder : FirefoxProfiles(root.strFolder)) {
            std::error_code ec;
            // Two roots may lead to one profile through links or equal paths, so the resolved path
            // is the key. If it cannot be resolved, the plain path serves instead. The folder is
            // kept as it was found, and the first root to reach a profile gives it its browser
            // label.
            const std::string strKey = std::filesystem::weakly_canonical(strFolder, ec).string();
            if (seen.insert(ec ? strFolder : strKey).second) {
                dbs.push_back({strFolder, root.strBrowser});
            }
        }
    }
    return dbs;
}

// The user's explicit wish, so a marker left by untrust does not stop it. The marker goes only
// after full success, the system step included; after a partial failure the earlier withdrawal
// still holds.
CCertResult TrustUserAuthority(const CTrustRequest& request)
{
    CCertResult result = TrustDatabases(request, true);
    const std::string strMarker = WithdrawnMarker(request);
    std::error_code ec;
    if (result.bOk && !strMarker.empty()) {
        std::filesystem::remove(strMarker, ec);
    }
    return result;
}

// The quiet variant for calls the user did not ask for: it does nothing without the user's Zavo
// folder or while the marker stands, and says nothing about databases already in order. Ones that
// lack the authority, or hold an older one, are brought up to date.
CCertResult TrustNewDatabases(const CTrustRequest& request)
{
    const std::string strMarker = WithdrawnMarker(request);
    std::error_code ec;
    if (strMarker.empty() || std::filesystem::exists(strMarker, ec)) {
        return CCertResult();
    }
    return TrustDatabases(request, false);
}

// Does not load the authority: the nickname, made from the host, is enough to find the entries.
// Older authorities for the host therefore go as well, and it works without the certificate files.
CCertResult UntrustUserAuthority(const CTrustRequest& request)
{
    CCertResult result;
    std::vector<CNssDatabase> dbs;
    if (!MaySystem(request, result) || !FindDatabases(dbs, result)) {
        return result;
    }
    const std::string strNickname = AuthorityNickname(request.strHost);
    for (const CNssDatabase& db : dbs) {
        std::vector<std::string> trusts;
        std::string strError;
        // Untrust creates nothing; a listed profile without a database is passed over without a
        // message.
        if (!HasDatabase(db.strFolder)) {
            continue;
        }
        if (!ListNickname(db, strNickname, trusts, strError) ||
            !RemoveNickname(db, strNickname, trusts.size(), strError)) {
            result.Fail("cannot remove the authority from " + Where(db) + ": " + strError);
            continue;
        }
        result.Note((trusts.empty() ? "not present in " : "removed from ") + Where(db));
    }
    const std::string strMarker = WithdrawnMarker(request);
    std::string strError;
    // The marker is written only when all databases were cleared. Failing to write it is a note
    // and not a failure, because the authority has been removed all the same. The system step
    // comes later, so its outcome has no influence here.
    if (result.bOk && !strMarker.empty() &&
        !ReplaceFileContent(strMarker, "zavo-cert untrust: Zavo's start adds no trust until zavo-cert trust\n", 0644,
                            strError)) {
        result.Note("Zavo's next start may trust new profiles again: " + strError);
    }
    if (request.bSystem) {
        UntrustInSystem(request, result);
    }
    return result;
}

// Changes nothing, so it needs no root and ignores bSystem. A missing database is a note, while an
// unreadable one is a failure and shows in the exit status.
CCertResult DescribeTrust(const CTrustRequest& request)
{
    CCertResult result;
    CAuthority authority;
    std::vector<CNssDatabase> dbs;
    if (!LoadAuthority(request, authority, result) || !FindDatabases(dbs, result)) {
        return result;
    }
    const std::string strNickname = AuthorityNickname(request.strHost);
    for (const CNssDatabase& db : dbs) {
        std::vector<std::string> trusts;
        std::string strError;
        if (!HasDatabase(db.strFolder)) {
            result.Note("no database at " + Where(db));
        } else if (!ListNickname(db, strNickname, trusts, strError)) {
            result.Fail("cannot read " + Where(db) + ": " + strError);
        } else if (HoldsExactly(db, strNickname, trusts, authority)) {
            result.Note("trusted in " + Where(db));
        } else if (!trusts.empty()) {
            // Reached when the nickname is there but the bytes, the flags or the number of entries
            // differ, for example after create was run again without a new trust.
            result.Note("another Zavo authority for " + request.strHost + " in " + Where(db) +
                        " (run zavo-cert trust)");
        } else {
            result.Note("not trusted in " + Where(db));
        }
    }
    std::string strSystemPem;
    std::string strError;
    const std::string strPath = SystemCertificatePath(request.strHost);
    // Without a readable file in the system store nothing is said about it, since that step is
    // optional.
    if (ReadCertificateFile(strPath, strSystemPem, strError)) {
        const bool bSame = CertificatesAsDer(strSystemPem) == std::vector<std::string>{authority.strDer};
        result.Note((bSame ? "trusted in the system store: " : "another Zavo authority in the system store: ") +
                    strPath);
    }
    return result;
}
