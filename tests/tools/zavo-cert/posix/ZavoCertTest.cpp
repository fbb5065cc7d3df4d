/*
 * Runs the built zavo-cert program as a child process and checks its exit code and parts of what
 * it prints. A table of command lines covers single calls, with a CertTestHome made anew for each
 * row, so no row relies on a certificate from another. Two longer tests chain create, trust and
 * status in one home, where each command builds on the files and trust entries left by the ones
 * before.
 */
#include "tools/zavo-cert/UserCertificate.h"

#include "platform/process/posix/ChildProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/zavo-cert/CertTestHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The command as a user runs it, in the test's own home.
struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> args;  // "PROFILE" stands for a profile naming desk.example.test
    // The table expects 2 for an unknown command or option and for a bad --days or --name, but 1
    // for a bad host name, an unreadable profile or a certificate that does not exist yet.
    int nExitCode;
    // Matched with find, so an empty part is found in any text and asserts nothing.
    std::string strOutput;  // a part of standard output
    std::string strErrors;  // a part of standard error
};

class ZavoCertCommandTest : public ::testing::TestWithParam<CommandCase> { };

TEST_P(ZavoCertCommandTest, Answers)
{
    CertTestHome home;
    const std::string strProfile = home.Path() + "/zavo.ini";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // profile before the program reads it.
    std::ofstream(strProfile) << "[Gateway]\nEndpointHostName=desk.example.test\n";
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // The table is built before any home exists, so the real path can only be put in here.
        // Only an argument that is exactly PROFILE is replaced.
        if (arg == "PROFILE") arg = strProfile;
    }
    CProgramRun run = RunProgram(BinDir() + "/zavo-cert", args, 30000);
    // Stops the test here, because the exit code and output of a program that never started mean
    // nothing.
    ASSERT_TRUE(run.bStarted) << run.strError;
    EXPECT_EQ(run.nExitCode, GetParam().nExitCode) << run.strOutput << run.strErrors;
    EXPECT_NE(run.strOutput.find(GetParam().strOutput), std::string::npos) << run.strOutput;
    EXPECT_NE(run.strErrors.find(GetParam().strErrors), std::string::npos) << run.strErrors;
}

// HostOptionWins passes the same profile as the row before it and expects other.example.test, so
// --host goes before the profile's EndpointHostName. BadHost must be refused as a whole, not cut
// at its comma.
const CommandCase kCommandCases[] = {
    {"CreateForTheProfilesHost",
     {"create", "--profile", "PROFILE"},
     0,
     "the server certificate for desk.example.test, valid until",
     ""},
    {"HostOptionWins",
     {"create", "--profile", "PROFILE", "--host", "other.example.test", "--days", "5"},
     0,
     "for other.example.test, valid until",
     ""},
    {"StatusWithoutCertificate",
     {"status", "--host", "desk.example.test"},
     1,
     "no certificate of the user",
     "run zavo-cert create"},
    {"TrustWithoutCertificate", {"trust", "--host", "desk.example.test"}, 1, "", "run zavo-cert create first"},
    {"UntrustWithNothingToRemove", {"untrust", "--profile", "PROFILE"}, 0, "", ""},
    {"BadHost", {"create", "--host", "a.test,DNS:b.test"}, 1, "", "is not a host name a certificate can name"},
    {"MissingProfile", {"create", "--profile", "/nonexistent/zavo.ini"}, 1, "", "cannot read the profile"},
    {"DaysOutOfRange", {"create", "--host", "a.test", "--days", "0"}, 2, "", "--days must be a number"},
    {"UnknownOption", {"status", "--days", "3"}, 2, "", "unknown option --days"},
    {"UnknownCommand", {"renew"}, 2, "", "unknown command renew"},
    {"NamedCertificate",
     {"create", "--host", "app.example.test", "--name", "demo"},
     0,
     "/zavo/demo.pem: the server certificate for app.example.test",
     ""},
    {"NameThatIsAPath", {"create", "--name", "../zavo"}, 2, "", "--name must be 1 to 32 letters"},
    {"Help", {"--help"}, 0, "zavo-cert create", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ZavoCertCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The order of the calls matters: trust without a certificate ends with exit code 1, as the
// TrustWithoutCertificate row shows.
TEST(ZavoCertCommand, StatusShowsTheFilesTheExpiryAndTheTrust)
{
    CertTestHome home;
    const std::string strProgram = BinDir() + "/zavo-cert";
    ASSERT_TRUE(RunProgram(strProgram, {"create", "--host", "desk.example.test"}, 30000).Succeeded());
    ASSERT_TRUE(RunProgram(strProgram, {"trust", "--host", "desk.example.test"}, 30000).Succeeded());
    CProgramRun run = RunProgram(strProgram, {"status", "--host", "desk.example.test"}, 30000);
    EXPECT_TRUE(run.Succeeded()) << run.strErrors;
    const std::string strFolder = home.ZavoFolder();
    // With start position 0, rfind can match only at the very beginning, so this checks that the
    // output starts with the text.
    EXPECT_EQ(run.strOutput.rfind("certificate in use: " + strFolder + "/" + kServerPemName +
                                      " for desk.example.test, valid until ",
                                  0),
              0u)
        << run.strOutput;
    // The certificate was made a moment ago without --days, so this also pins the default
    // validity. The line break in the text ties the authority line directly to the expiry.
    EXPECT_NE(run.strOutput.find("(825 days left)\nauthority: " + strFolder + "/" + kAuthorityPemName + "\n"),
              std::string::npos)
        << run.strOutput;
    EXPECT_NE(run.strOutput.find("trusted in " + home.Path() + "/.pki/nssdb (Chromium)\n"), std::string::npos)
        << run.strOutput;
}

// A second certificate (the development site's) lives beside the endpoint's with an authority of
// its own, and each is trusted under its own host's nickname: neither replaces the other.
TEST(ZavoCertCommand, ANamedCertificateLeavesTheEndpointsAlone)
{
    CertTestHome home;
    const std::string strProgram = BinDir() + "/zavo-cert";
    ASSERT_TRUE(RunProgram(strProgram, {"create", "--host", "desk.example.test"}, 30000).Succeeded());
    ASSERT_TRUE(RunProgram(strProgram, {"trust", "--host", "desk.example.test"}, 30000).Succeeded());
    // Taken before the second certificate is made, so the comparison below would show any rewrite
    // of the endpoint's file.
    const std::string strEndpointPem = ReadWholeFile(home.ZavoFolder() + "/zavo.pem");
    const std::vector<std::string> demo{"--host", "app.example.test", "--name", "demo"};
    // Create has to run before trust, which needs the certificate to exist.
    for (const char* pszCommand : {"create", "trust"}) {
        std::vector<std::string> args{pszCommand};
        args.insert(args.end(), demo.begin(), demo.end());
        CProgramRun run = RunProgram(strProgram, args, 30000);
        ASSERT_TRUE(run.Succeeded()) << run.strOutput << run.strErrors;
    }
    EXPECT_EQ(ReadWholeFile(home.ZavoFolder() + "/zavo.pem"), strEndpointPem);
    std::vector<std::string> status{"status"};
    status.insert(status.end(), demo.begin(), demo.end());
    CProgramRun run = RunProgram(strProgram, status, 30000);
    EXPECT_TRUE(run.Succeeded()) << run.strErrors;
    EXPECT_NE(run.strOutput.find("certificate in use: " + home.ZavoFolder() + "/demo.pem for app.example.test"),
              std::string::npos)
        << run.strOutput;
    EXPECT_NE(run.strOutput.find("trusted in " + home.Path() + "/.pki/nssdb (Chromium)"), std::string::npos)
        << run.strOutput;
    // Reads the trust database with certutil itself instead of relying on zavo-cert's own report.
    // Both nicknames must be listed, so a run that lists nothing fails too.
    CProgramRun list = RunProgram("certutil", {"-L", "-d", "sql:" + home.Path() + "/.pki/nssdb"}, 30000);
    EXPECT_NE(list.strOutput.find("Zavo local authority (desk.example.test)"), std::string::npos) << list.strOutput;
    EXPECT_NE(list.strOutput.find("Zavo local authority (app.example.test)"), std::string::npos) << list.strOutput;
}

}  // namespace
