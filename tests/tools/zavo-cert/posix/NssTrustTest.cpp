/*
 * Runs trust, status and untrust against real NSS databases in a temporary home and checks the
 * outcome twice: by the messages returned and by what certutil then lists. The fixture first
 * creates the authority and one Firefox database, and leaves Chromium's missing, so the first
 * trust has to make it. Listed and Authority both give DER, which lets a test compare a database's
 * content with zavo-ca.pem directly. The tests cover the round trip, replacement of older or
 * foreign certificates, refusal of an unlimited authority, a missing certutil and the snap's
 * profiles.
 */
#include "tools/zavo-cert/UserTrust.h"

#include "gateway/GatewayDefaults.h"
#include "platform/process/posix/ChildProgram.h"
#include "tests/tools/zavo-cert/CertTestHome.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kHost = kDevEndpointHostName;

class NssTrustTest : public ::testing::Test {
protected:
    // Order matters for the tests: the authority must exist before a trust request can add it, and
    // the profile folder before certutil can make a database in it. m_strChromium is only a path
    // here; nothing creates it.
    void SetUp() override
    {
        ASSERT_TRUE(CreateUserCertificate(kHost).bOk);
        m_strChromium = m_home.Path() + "/.pki/nssdb";
        m_strFirefox = m_home.Path() + "/.mozilla/firefox/x1y2z3.default-esr";
        std::filesystem::create_directories(m_strFirefox);
        // A profile folder without cert9.db (never started) is no database.
        std::filesystem::create_directories(m_home.Path() + "/.mozilla/firefox/unused.profile");
        ASSERT_TRUE(Certutil({"-N", "-d", "sql:" + m_strFirefox, "--empty-password"}).Succeeded());
    }

    static CProgramRun Certutil(const std::vector<std::string>& args) { return RunProgram("certutil", args, 30000); }

    // The certificates listed under our nickname, in DER form, as certutil -L shows them.
    std::vector<std::string> Listed(const std::string& strFolder)
    {
        // Lists the whole database first, so a broken or missing database fails here instead of
        // passing for one without our certificate.
        CProgramRun list = Certutil({"-L", "-d", "sql:" + strFolder});
        EXPECT_TRUE(list.Succeeded()) << list.strErrors;
        // Asking certutil for a nickname that is not there is an error, so absence is settled from
        // the full list and gives an empty vector.
        if (list.strOutput.find(AuthorityNickname(kHost)) == std::string::npos) {
            return {};
        }
        // The space after the nickname shows that the name ends there, so a longer nickname that
        // merely begins with ours does not satisfy the check.
        EXPECT_NE(list.strOutput.find(AuthorityNickname(kHost) + " "), std::string::npos);
        // With -n and -a certutil prints each certificate under the nickname as PEM, so two under
        // one name give two entries.
        return CertificatesAsDer(
            Certutil({"-L", "-d", "sql:" + strFolder, "-n", AuthorityNickname(kHost), "-a"}).strOutput);
    }

    // Reads the file anew on each call, so after another CreateUserCertificate it returns the new
    // authority. A test that needs the old one must keep a copy first.
    std::vector<std::string> Authority()
    {
        return CertificatesAsDer(ReadWholeFile(m_home.ZavoFolder() + "/zavo-ca.pem"));
    }

    static std::vector<std::string> Texts(const CCertResult& result)
    {
        std::vector<std::string> texts;
        for (const CCertMessage& m : result.messages) texts.push_back((m.bError ? "error: " : "") + m.strText);
        return texts;
    }

    // One line for each of the fixture's two databases, Chromium at index 0 and Firefox at index
    // 1, the order in which the messages come. strVerb must end with its own space.
    std::vector<std::string> Lines(const std::string& strVerb)
    {
        return {strVerb + m_strChromium + " (Chromium)", strVerb + m_strFirefox + " (Firefox)"};
    }

    // Declared first, so HOME already points into the temporary folder when SetUp runs, and is
    // restored after the other members are gone.
    CertTestHome m_home;
    std::string m_strChromium;
    std::string m_strFirefox;
    const CTrustRequest m_request{kHost, std::string(), false};
};

TEST_F(NssTrustTest, TrustAndUntrustRoundTrip)
{
    // Three messages for two databases: only Chromium's is missing at the start and gets a
    // "created" line.
    std::vector<std::string> expected{"created " + m_strChromium + " (Chromium)", Lines("added to ")[0],
                                      Lines("added to ")[1]};
    EXPECT_EQ(Texts(TrustUserAuthority(m_request)), expected);
    for (const std::string& strFolder : {m_strChromium, m_strFirefox}) {
        EXPECT_EQ(Listed(strFolder), Authority()) << strFolder;
        CProgramRun list = Certutil({"-L", "-d", "sql:" + strFolder});
        EXPECT_NE(list.strOutput.find(AuthorityNickname(kHost) + " "), std::string::npos);
        // In certutil's trust column "C,," means a trusted authority for TLS servers, and no trust
        // for mail or code signing.
        EXPECT_NE(list.strOutput.find("C,,"), std::string::npos) << list.strOutput;
    }
    EXPECT_EQ(Texts(TrustUserAuthority(m_request)), Lines("already present in "));
    EXPECT_EQ(Texts(DescribeTrust(m_request)), Lines("trusted in "));

    EXPECT_EQ(Texts(UntrustUserAuthority(m_request)), Lines("removed from "));
    // Listed also checks that certutil could read the folder, so untrust must leave a working
    // database without the certificate.
    EXPECT_TRUE(Listed(m_strChromium).empty());
    EXPECT_TRUE(Listed(m_strFirefox).empty());
    EXPECT_EQ(Texts(UntrustUserAuthority(m_request)), Lines("not present in "));
    EXPECT_EQ(Texts(DescribeTrust(m_request)), Lines("not trusted in "));
}

TEST_F(NssTrustTest, RenewedAuthorityReplacesTheOlderOne)
{
    ASSERT_TRUE(TrustUserAuthority(m_request).bOk);
    const std::vector<std::string> older = Authority();
    ASSERT_TRUE(CreateUserCertificate(kHost).bOk);
    // Without a different authority the "replaced in" checks below would prove nothing.
    ASSERT_NE(Authority(), older);
    const std::string strOther = "another Zavo authority for " + kHost + " in ";
    EXPECT_EQ(Texts(DescribeTrust(m_request)),
              (std::vector<std::string>{strOther + m_strChromium + " (Chromium) (run zavo-cert trust)",
                                        strOther + m_strFirefox + " (Firefox) (run zavo-cert trust)"}));
    // Listed must then equal the single new authority, so a database that kept the older one
    // beside it would fail.
    EXPECT_EQ(Texts(TrustUserAuthority(m_request)), Lines("replaced in "));
    EXPECT_EQ(Listed(m_strChromium), Authority());
    EXPECT_EQ(Listed(m_strFirefox), Authority());
}

TEST_F(NssTrustTest, EveryCertificateUnderTheNicknameIsReplaced)
{
    // Two strangers under our nickname, as a hand-made import might leave them (NSS keeps two
    // certificates under one nickname only when they share the subject).
    TempDir dir;
    // Both rounds use the subject "/CN=stranger" but make a new key, which gives two different
    // certificates. k.pem is overwritten in the second round; only the certificates matter here.
    for (const char* pszName : {"a", "b"}) {
        const std::string strPem = dir.Path() + "/" + pszName + ".pem";
        CProgramRun made =
            RunProgram("openssl",
                       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                        dir.Path() + "/k.pem", "-out", strPem, "-subj", "/CN=stranger", "-days", "2"},
                       10000);
        ASSERT_TRUE(made.Succeeded()) << made.strErrors;
        ASSERT_TRUE(
            Certutil({"-A", "-d", "sql:" + m_strFirefox, "-n", AuthorityNickname(kHost), "-t", "CT,C,C", "-i", strPem})
                .Succeeded());
    }
    // Makes sure NSS really holds both; with one certificate the test would not show that more
    // than one is replaced.
    ASSERT_EQ(Listed(m_strFirefox).size(), 2u);
    const std::vector<std::string> texts = Texts(TrustUserAuthority(m_request));
    // Only the last message is checked, since Chromium's database comes first and is newly created
    // here.
    EXPECT_EQ(texts.back(), Lines("replaced in ")[1]);
    EXPECT_EQ(Listed(m_strFirefox), Authority());
}

TEST_F(NssTrustTest, AnAuthorityWithoutTheNameLimitIsNeverTrusted)
{
    const std::string strAuthorityPem = m_home.ZavoFolder() + "/zavo-ca.pem";
    // Overwrites the authority file with a self-signed certificate that has the right name but no
    // name constraints extension.
    CProgramRun made =
        RunProgram("openssl",
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    m_home.Path() + "/k.pem", "-out", strAuthorityPem, "-subj", "/CN=" + kHost, "-days", "2"},
                   10000);
    ASSERT_TRUE(made.Succeeded()) << made.strErrors;
    const CCertResult result = TrustUserAuthority(m_request);
    EXPECT_FALSE(result.bOk);
    // One message for two databases: the refusal comes before the databases are handled one by
    // one, so Chromium's is not even created.
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_TRUE(result.messages[0].bError);
    EXPECT_NE(result.messages[0].strText.find("name constraints"), std::string::npos) << result.messages[0].strText;
    EXPECT_FALSE(std::filesystem::exists(m_strChromium));
    EXPECT_TRUE(Listed(m_strFirefox).empty());
}

TEST_F(NssTrustTest, WithoutCertutilEachDatabaseSaysWhatToInstall)
{
    // The temporary home holds no certutil, so the program cannot be found. The fixture's own
    // Certutil would fail from here on too; m_home puts PATH back when the test ends.
    m_home.Set("PATH", m_home.Path());
    const CCertResult result = TrustUserAuthority(m_request);
    EXPECT_FALSE(result.bOk);
    // One error for each database: the failure on the first does not keep the second from being
    // tried.
    ASSERT_EQ(result.messages.size(), 2u);
    for (const CCertMessage& message : result.messages) {
        EXPECT_TRUE(message.bError);
        EXPECT_NE(message.strText.find("cannot run certutil: No such file or directory (install libnss3-tools)"),
                  std::string::npos)
            << message.strText;
    }
}

TEST_F(NssTrustTest, FindsTheSnapsFirefoxProfilesToo)
{
    const std::string strSnap = m_home.Path() + "/snap/firefox/common/.mozilla/firefox/abc.default";
    std::filesystem::create_directories(strSnap);
    ASSERT_TRUE(Certutil({"-N", "-d", "sql:" + strSnap, "--empty-password"}).Succeeded());
    const std::vector<CNssDatabase> dbs = FindUserNssDatabases(m_home.Path());
    std::vector<std::string> folders;
    for (const CNssDatabase& db : dbs) folders.push_back(db.strFolder);
    // The snap's profile comes after the one in ~/.mozilla, and unused.profile is absent because
    // it has no cert9.db.
    EXPECT_EQ(folders, (std::vector<std::string>{m_strChromium, m_strFirefox, strSnap}));
    ASSERT_TRUE(TrustUserAuthority(m_request).bOk);
    EXPECT_EQ(Listed(strSnap), Authority());
}

}  // namespace
