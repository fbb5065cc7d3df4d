// Where Firefox keeps its profiles, and Zavo's start trusting the ones made since: homes laid
// out by the test the way each Firefox (deb, XDG place, snap, flatpak) leaves them.
#include "tools/zavo-cert/UserTrust.h"

#include "gateway/GatewayDefaults.h"
#include "platform/process/posix/ChildProgram.h"
#include "tests/tools/zavo-cert/CertTestHome.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The trust test below uses this one name for the certificate it creates and for each request, so
// both speak of the same authority.
const std::string kHost = kDevEndpointHostName;

// One file of the home; "@" in the text stands for the home's path.
struct HomeFile {
    // WriteHome makes the parent folders, so a case lists files only. For a database entry just
    // the folder part is used.
    std::string strPath;  // below the home
    // The comparison is with the whole text: "cert9.db" is a marker that is not written out, while
    // an empty text leaves an empty file.
    std::string strText;  // "cert9.db" alone: a database made with certutil there
};

struct ProfilesCase {
    const char* pszName;
    std::vector<HomeFile> files;
    // Goes to FindUserNssDatabases as an argument; the case does not change XDG_CONFIG_HOME
    // itself.
    std::string strConfigHome;  // below the home; empty: the default ~/.config
    // The order counts, because the test compares whole vectors.
    std::vector<std::string> expected;  // "FOLDER (BROWSER)" below the home, after Chromium's
};

// Ends with a blank line so that a case can append its sections directly. [General] has no Path,
// so a reader must pass over it without taking it for a profile.
const std::string kIni = "[General]\nStartWithLastProfile=1\nVersion=2\n\n";

// A listed profile is expected even without a database (ab12.default-esr), an unlisted folder only
// when it has cert9.db: q.default counts, unused does not. A section without IsRelative is read as
// relative, as s.default shows. The order need not be that of the list: Profile1 with
// elsewhere/work is written first, yet old.default is expected before it.
const std::vector<ProfilesCase> kProfilesCases = {
    {"XdgPlaceOfANewAccount",
     {{".config/mozilla/firefox/profiles.ini",
       kIni + "[Install4F96D1932A9F858E]\nDefault=ab12.default-esr\n\n"
              "[Profile0]\nName=default-esr\nIsRelative=1\nPath=ab12.default-esr\nDefault=1\n"}},
     "",
     {".config/mozilla/firefox/ab12.default-esr (Firefox)"}},
    {"XdgConfigHomeElsewhere",
     {{"cfg/mozilla/firefox/profiles.ini", kIni + "[Profile0]\nName=x\nIsRelative=1\nPath=x.default\n"}},
     "cfg",
     {"cfg/mozilla/firefox/x.default (Firefox)"}},
    {"EveryListedProfileAbsoluteOnesToo",
     {{".mozilla/firefox/profiles.ini", kIni + "[Profile1]\nName=work\nIsRelative=0\nPath=@/elsewhere/work\n\n"
                                               "[Profile0]\nName=old\nIsRelative=1\nPath=old.default\n"},
      {".mozilla/firefox/old.default/cert9.db", "cert9.db"}},
     "",
     {".mozilla/firefox/old.default (Firefox)", "elsewhere/work (Firefox)"}},
    {"AProfileFolderWithoutListIsFoundByItsDatabase",
     {{".mozilla/firefox/q.default/cert9.db", "cert9.db"}, {".mozilla/firefox/unused/prefs.js", ""}},
     "",
     {".mozilla/firefox/q.default (Firefox)"}},
    {"TheSameProfileListedInTwoPlacesCountsOnce",
     {{".config/mozilla/firefox/profiles.ini", kIni + "[Profile0]\nName=a\nPath=a.default\n"},
      {".mozilla/firefox/profiles.ini",
       kIni + "[Profile0]\nName=a\nIsRelative=0\nPath=@/.config/mozilla/firefox/a.default\n"}},
     ".config",
     // ~/.mozilla's list comes first and names it by its full path.
     {".config/mozilla/firefox/a.default (Firefox)"}},
    {"SnapAndFlatpak",
     {{"snap/firefox/common/.mozilla/firefox/profiles.ini", kIni + "[Profile0]\nName=s\nPath=s.default\n"},
      {".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini", kIni + "[Profile0]\nName=f\nPath=f.default\n"},
      {".var/app/org.mozilla.firefox/config/mozilla/firefox/profiles.ini",
       kIni + "[Profile0]\nName=g\nPath=g.default\n"}},
     "",
     {"snap/firefox/common/.mozilla/firefox/s.default (Firefox snap)",
      ".var/app/org.mozilla.firefox/.mozilla/firefox/f.default (Firefox flatpak)",
      ".var/app/org.mozilla.firefox/config/mozilla/firefox/g.default (Firefox flatpak)"}},
    {"SectionsWithoutAPathAreNoProfiles",
     {{".config/mozilla/firefox/profiles.ini",
       kIni +
           "[Install1]\nDefault=zz\n\n[Profile0]\nName=empty\n\n[BackgroundTasksProfiles]\nMozillaBackgroundTask=b\n"}},
     "",
     {}},
};

CProgramRun Certutil(const std::vector<std::string>& args)
{
    return RunProgram("certutil", args, 30000);
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper only; the
// calling test runs on, with the failure recorded. Calling it again on the same home adds files
// and overwrites those named again.
void WriteHome(const std::string& strHome, const std::vector<HomeFile>& files)
{
    for (const HomeFile& file : files) {
        const std::filesystem::path path = strHome + "/" + file.strPath;
        std::filesystem::create_directories(path.parent_path());
        if (file.strText == "cert9.db") {
            // certutil -N needs the folder to exist, hence the create_directories before it.
            // "sql:" selects the format kept in cert9.db, and --empty-password keeps certutil from
            // asking for one.
            ASSERT_TRUE(Certutil({"-N", "-d", "sql:" + path.parent_path().string(), "--empty-password"}).Succeeded());
            continue;
        }
        std::string strText = file.strText;
        // "Path=@/elsewhere/work" becomes the home's path followed by "/elsewhere/work". The
        // search resumes where the path was put in, so it relies on that path holding no "@" of
        // its own.
        for (size_t p = strText.find('@'); p != std::string::npos; p = strText.find('@', p)) {
            strText.replace(p, 1, strHome);
        }
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the code under test reads it. An existing file is truncated first.
        std::ofstream(path) << strText;
    }
}

class FirefoxProfilesTest : public ::testing::TestWithParam<ProfilesCase> { };

TEST_P(FirefoxProfilesTest, EveryProfileOnceAfterChromium)
{
    CertTestHome home;
    const ProfilesCase& c = GetParam();
    WriteHome(home.Path(), c.files);
    // An empty strConfigHome gives ".config" below the home, "cfg" gives "cfg" below it.
    const std::string strConfig = home.Path() + "/" + (c.strConfigHome.empty() ? ".config" : c.strConfigHome);
    std::vector<std::string> found;
    for (const CNssDatabase& db : FindUserNssDatabases(home.Path(), strConfig)) {
        found.push_back(db.strFolder + " (" + db.strBrowser + ")");
    }
    // No case creates .pki/nssdb, yet it is expected first each time: the search names Chromium's
    // database whether or not it exists.
    std::vector<std::string> expected{home.Path() + "/.pki/nssdb (Chromium)"};
    for (const std::string& s : c.expected) expected.push_back(home.Path() + "/" + s);
    EXPECT_EQ(found, expected);
}

// The case name becomes the last part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FirefoxProfilesTest, ::testing::ValuesIn(kProfilesCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The "error: " prefix keeps an error from passing for a plain message with the same text.
std::vector<std::string> Texts(const CCertResult& result)
{
    std::vector<std::string> texts;
    for (const CCertMessage& m : result.messages) texts.push_back((m.bError ? "error: " : "") + m.strText);
    return texts;
}

// The XDG profile Firefox lists before it has made its database: trust makes the database and
// adds the authority; status names it; Zavo's start adds what appeared since, and after untrust
// nothing.
TEST(FirefoxProfileTrust, AListedProfileIsTrustedAndANewOneIsAddedAtZavosStart)
{
    CertTestHome home;
    ASSERT_TRUE(CreateUserCertificate(kHost).bOk);
    const std::string strRoot = home.Path() + "/.config/mozilla/firefox";
    // Only the list is written, not the folder a.default, which is why trust below must report
    // "created" before "added to" for this profile.
    WriteHome(home.Path(), {{".config/mozilla/firefox/profiles.ini", kIni + "[Profile0]\nName=a\nPath=a.default\n"}});
    const std::string strChromium = home.Path() + "/.pki/nssdb (Chromium)";
    const std::string strFirst = strRoot + "/a.default (Firefox)";
    const CTrustRequest request{kHost, std::string(), false};
    EXPECT_EQ(Texts(TrustUserAuthority(request)),
              (std::vector<std::string>{"created " + strChromium, "added to " + strChromium, "created " + strFirst,
                                        "added to " + strFirst}));
    EXPECT_EQ(Texts(DescribeTrust(request)),
              (std::vector<std::string>{"trusted in " + strChromium, "trusted in " + strFirst}));
    // An empty result, unlike a second TrustUserAuthority, which reports "already present in" for
    // each database.
    EXPECT_TRUE(Texts(TrustNewDatabases(request)).empty()) << "nothing new: nothing said";

    // Firefox makes a second profile; the next start adds the authority there alone.
    WriteHome(home.Path(), {{".config/mozilla/firefox/profiles.ini",
                             kIni + "[Profile0]\nName=a\nPath=a.default\n\n[Profile1]\nName=b\nPath=b.default\n"},
                            {".config/mozilla/firefox/b.default/cert9.db", "cert9.db"}});
    const std::string strSecond = strRoot + "/b.default (Firefox)";
    // WriteHome has already made this database, so "added to" comes without "created". Chromium
    // and a.default have the authority and are not mentioned.
    EXPECT_EQ(Texts(TrustNewDatabases(request)), (std::vector<std::string>{"added to " + strSecond}));

    // After untrust the start leaves every database alone, until trust again.
    ASSERT_TRUE(UntrustUserAuthority(request).bOk);
    // The three databases still exist and now lack the authority, just as a new one would. An
    // empty result shows that the start tells "removed on request" from "not yet added".
    EXPECT_TRUE(Texts(TrustNewDatabases(request)).empty());
    EXPECT_EQ(Texts(DescribeTrust(request)).back(), "not trusted in " + strSecond);
    // Trust, untrust and trust again: the last request must win, so the earlier untrust may not
    // keep the start from adding to databases that appear later.
    ASSERT_TRUE(TrustUserAuthority(request).bOk);
    ASSERT_TRUE(UntrustUserAuthority(request).bOk);
    ASSERT_TRUE(TrustUserAuthority(request).bOk);
    // This folder is in no profiles.ini and lies in the older place, so the start can find it by
    // its cert9.db alone.
    WriteHome(home.Path(), {{".mozilla/firefox/c.default/cert9.db", "cert9.db"}});
    EXPECT_EQ(Texts(TrustNewDatabases(request)),
              (std::vector<std::string>{"added to " + home.Path() + "/.mozilla/firefox/c.default (Firefox)"}));
}

}  // namespace
