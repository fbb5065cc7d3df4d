#include "app/ZavoApp.h"

#include "gateway/GatewayDefaults.h"
#include "platform/process/posix/ChildProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTls.h"
#include "tests/support/TokenTestSupport.h"
#include "tests/support/endpoint/InProcessEndpoint.h"
#include "tests/support/endpoint/ProgramEndpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// With ZAVO_E2E_PROGRAM set (tests/support/endpoint/ProgramEndpoint.h) the cases that hold for
// another build run against that program instead: zavo.exe under Wine, whose log is the prefix
// user's, whose guard is the named mutex "Zavo" and which Ctrl+C (SIGINT under Wine) ends.
namespace {

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The permission bits of a folder, or -1 when it does not exist.
int ModeOf(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool External()
{
    return ProgramEndpoint::Wanted();
}

// Wine takes a few seconds to start a program, more while other suites run.
int StartBoundMs()
{
    return External() ? 60000 : 20000;
}
int QuickEndBoundMs()
{
    return External() ? 30000 : 5000;
}

// One zavo per test, with its own copy of the program and its files, and its own home, data and
// session folders, so nothing of the user's or of other tests is touched. The built program's
// log is its user's, shared by the runs: a test sees what was written after its start.
class Lifecycle : public ::testing::Test {
protected:
    TempDir program;
    TempDir config;
    TempDir runtime;
    TempDir home;
    std::size_t logStart = 0;

    void SetUp() override
    {
        if (External()) {
            const std::filesystem::path source(ProgramEndpoint::ProgramFile());
            m_strProgram = program.Path() + "/" + source.filename().string();
            std::filesystem::copy_file(source, m_strProgram);
            ASSERT_FALSE(ProgramEndpoint::LogFile().empty()) << "ZAVO_E2E_LOG is not set";
            logStart = ReadWholeFile(LogPath()).size();
        } else {
            m_strProgram = program.Path() + "/zavo";
            for (const char* file : {"zavo", "libzavo-twain-dsm.so"}) {
                std::filesystem::copy_file(BinDir() + "/" + file, program.Path() + "/" + file);
            }
            // No scanner sources: the manager lists nothing and asks no driver.
            std::ofstream(program.Path() + "/zavo-twain.ini") << "[Sources]\nSane=off\n";
        }
        ASSERT_TRUE(testtls::WriteCombinedPem(program.Path() + "/zavo.pem"));
        // The site's key, as an operator deploys it: a start without one logs an error.
        static const tokentest::Pkey s_siteKey = tokentest::MakeRsaKey();
        ASSERT_TRUE(tokentest::WritePublicKey(s_siteKey.get(), program.Path() + "/zavo_auth.pem"));
    }

    std::string LogPath() const { return External() ? ProgramEndpoint::LogFile() : config.Path() + "/Zavo-Log.txt"; }
    std::string Log() const { return ReadWholeFile(LogPath()).substr(logStart); }
    std::map<std::string, std::string> Env(const std::string& runtimeDir = "") const
    {
        if (External()) {
            return {};  // the program's folders are its Wine prefix's
        }
        return {{"XDG_CONFIG_HOME", config.Path()},
                {"XDG_RUNTIME_DIR", runtimeDir.empty() ? runtime.Path() : runtimeDir},
                {"HOME", home.Path()},
                {"XDG_DATA_HOME", UserDataHome()},
                {"DISPLAY", ""}};
    }
    std::string UserDataHome() const { return home.Path() + "/.local/share"; }
    std::string UserCertificate() const { return UserDataHome() + "/zavo/zavo.pem"; }
    std::string Zavo() const { return m_strProgram; }

    // Starts the program with args as it runs: itself, or through the runner.
    bool StartZavo(ChildProcess& zavo, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& stderrFile = "")
    {
        if (!External()) {
            return zavo.Start(Zavo(), args, env, stderrFile);
        }
        std::vector<std::string> command = ProgramEndpoint::Command(Zavo(), args);
        const std::string runner = command.front();
        command.erase(command.begin());
        return zavo.Start(runner, command, env, stderrFile);
    }

    // Starts zavo and waits until its server has reported its settings.
    void StartServing(ChildProcess& zavo, const std::string& runtimeDir = "")
    {
        const std::string ready = "SSL Session timeout will be 300 seconds";
        int before = CountOf(Log(), ready);
        ASSERT_TRUE(StartZavo(zavo, {"--headless"}, Env(runtimeDir)));
        ASSERT_TRUE(WaitUntil(StartBoundMs(), [&]() { return CountOf(Log(), ready) > before; })) << Log();
    }
    // SIGTERM on Linux; Wine hands SIGINT to the program as Ctrl+C.
    void StopBySignal(ChildProcess& zavo)
    {
        ASSERT_TRUE(zavo.Signal(External() ? SIGINT : SIGTERM));
        ASSERT_TRUE(zavo.WaitForExit(20000));
        EXPECT_EQ(zavo.ExitCode(), 0);
    }

private:
    std::string m_strProgram;
};

}  // namespace

TEST_F(Lifecycle, TwoRunsInARowLeaveTwoBannersAndASignalEndsThroughTheNormalShutdown)
{
    {
        ChildProcess zavo;
        StartServing(zavo);
        StopBySignal(zavo);
    }
    std::string first = Log();
    {
        ChildProcess zavo;
        StartServing(zavo);
        StopBySignal(zavo);
    }
    std::string both = Log();
    EXPECT_EQ(both.compare(0, first.size(), first), 0) << "the first run's content was changed";
    EXPECT_EQ(CountOf(both, "\n****************** Zavo Desktop Client started in Interactive mode"), 0);
    EXPECT_EQ(
        CountOf(both, "****************** Zavo Desktop Client started in Interactive mode ***********************\n"),
        2);
    EXPECT_EQ(both.rfind("\n", 0), 0u);  // the banner's empty line comes first
    EXPECT_NE(both.find("\n\n", first.size() - 1), std::string::npos);

    // The user-interface thread's last entries are the two unload lines, in registration order.
    std::size_t meta = both.rfind("Unloaded Zavo Module: ZavoModuleMeta");
    std::size_t scan = both.rfind("Unloaded Zavo Module: ZavoModuleScan");
    ASSERT_NE(meta, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    EXPECT_LT(meta, scan);
    EXPECT_LT(both.rfind("Loaded Zavo Module: ZavoModuleScan"), meta);
}

// A driver that never returns (a page that takes a minute) holds the scan thread: a listing
// queued behind the scan still answers within its limit, and a signal ends Zavo within a few
// seconds, with status 0 and the reason as the log's last entry.
TEST_F(Lifecycle, ASignalEndsZavoWithinSecondsWhileADriverHangs)
{
    constexpr int kLimitSeconds = 2;
    const std::string sources = "[Sources]\nSane=off\n[Virtual:Stuck]\nWidth=8\nHeight=8\nPageDelay=60000\n";
    const std::string twainIni = (External() ? ProgramEndpoint::TwainFolder() : program.Path()) + "/zavo-twain.ini";
    ASSERT_TRUE(static_cast<bool>(std::ofstream(twainIni, std::ios::binary) << sources));
    ASSERT_TRUE(static_cast<bool>(std::ofstream(program.Path() + "/zavo.ini", std::ios::binary)
                                  << "[Scan]\nWaitSeconds=" << kLimitSeconds << "\n"));
    tokentest::Pkey siteKey = tokentest::MakeRsaKey();
    ASSERT_TRUE(tokentest::WritePublicKey(siteKey.get(), program.Path() + "/zavo_auth.pem"));
    const std::string token = SiteToken(siteKey.get());

    ChildProcess zavo;
    StartServing(zavo);
    std::string scanAnswer;
    std::thread scan([&] { testtls::Exchange(60342, SiteApiRequest(token, "scan", "scan"), scanAnswer, 30000); });
    // The scan's answer (empty, at its limit) comes while the driver is still inside its page.
    scan.join();
    EXPECT_EQ(SplitAnswer(scanAnswer).body, "") << scanAnswer.substr(0, 200);
    const auto asked = std::chrono::steady_clock::now();
    std::string listing;
    ASSERT_TRUE(testtls::Exchange(60342, SiteApiRequest(token, "scan", "listAvailableDevices"), listing, 30000));
    EXPECT_EQ(SplitAnswer(listing).body, "{\"deviceNames\":[]}");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kLimitSeconds + 3))
        << "the listing waited for more than its own limit";

    const auto signalled = std::chrono::steady_clock::now();
    StopBySignal(zavo);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(External() ? 20 : 10));
    const std::string log = Log();
    EXPECT_NE(log.find("The scan dialog thread did not end in time"), std::string::npos) << log;
    EXPECT_NE(log.rfind("Unloaded Zavo Module: ZavoModuleScan"), std::string::npos) << log;
    if (External()) {
        std::ofstream(twainIni, std::ios::binary) << "[Sources]\n";
    }
}

TEST_F(Lifecycle, ASecondCopyInTheSameSessionEndsAtOnceWithoutAnEntryAnotherSessionIsNotBlocked)
{
    ChildProcess first;
    StartServing(first);
    std::string before = Log();

    ChildProcess second;
    ASSERT_TRUE(StartZavo(second, {"--headless"}, Env()));
    ASSERT_TRUE(second.WaitForExit(QuickEndBoundMs()));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(Log(), before);
    if (External()) {
        // Wine gives its programs one logon session: there is no other to start in.
        StopBySignal(first);
        return;
    }

    // Another logon session has its own guard: that copy starts (and then finds the port taken).
    TempDir otherSession;
    ChildProcess third;
    ASSERT_TRUE(third.Start(Zavo(), {"--headless"}, Env(otherSession.Path())));
    ASSERT_TRUE(third.WaitForExit(30000));
    std::string after = Log();
    EXPECT_EQ(CountOf(after, "Zavo Desktop Client started in Interactive mode"), 2);
    EXPECT_NE(after.find("Failed to start up the web server"), std::string::npos);
    StopBySignal(first);
}

TEST_F(Lifecycle, ASessionFolderOthersCanWriteMovesTheLockToTheDataFolderSaysSoAndStillGuards)
{
    TempDir shared;
    ASSERT_EQ(::chmod(shared.Path().c_str(), 0777), 0);
    ChildProcess first;
    StartServing(first, shared.Path());
    const std::string before = Log();
    const std::string banner = "Zavo Desktop Client started in Interactive mode ***********************\n";
    const std::size_t next = before.find(banner) + banner.size();
    ASSERT_NE(before.find(banner), std::string::npos);
    const std::string reason = "The single-instance lock is kept in " + config.Path() + "/zavo-run: " + shared.Path() +
                               " is not a folder of this user with mode 0700\n";
    EXPECT_EQ(before.substr(next + 21, reason.size()), reason);  // the entry right after the banner
    EXPECT_FALSE(std::filesystem::exists(shared.Path() + "/Zavo.lock"));

    ChildProcess second;
    ASSERT_TRUE(second.Start(Zavo(), {"--headless"}, Env(shared.Path())));
    ASSERT_TRUE(second.WaitForExit(5000));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(Log(), before);
    StopBySignal(first);
}

TEST_F(Lifecycle, UnwritableDataFolderEndsAtOnceAndCreatesNothing)
{
    // A plain file where the folder should be: no user, root included, can create the log in it.
    std::string notAFolder = config.Path() + "/not-a-folder";
    std::ofstream(notAFolder) << "x";
    ChildProcess zavo;
    auto env = Env();
    env["XDG_CONFIG_HOME"] = notAFolder;
    const std::string errors = home.Path() + "/stderr.txt";
    ASSERT_TRUE(zavo.Start(Zavo(), {"--headless"}, env, errors));
    ASSERT_TRUE(zavo.WaitForExit(5000));
    EXPECT_EQ(zavo.ExitCode(), 1);
    EXPECT_EQ(ReadWholeFile(notAFolder), "x");
    EXPECT_NE(access((notAFolder + "/Zavo-Log.txt").c_str(), F_OK), 0);
    // With no log to say it in, standard error says why.
    EXPECT_EQ(ReadWholeFile(errors),
              "zavo: cannot open the action log " + notAFolder + "/Zavo-Log.txt: " + notAFolder + " is not a folder\n");
}

// A new account: no ~/.config yet, or XDG_CONFIG_HOME naming a folder still to be made. The data
// folder is made with its parents, private (0700), and Zavo starts as on any other day.
struct FreshAccountCase {
    const char* name;
    const char* configHome;  // XDG_CONFIG_HOME under the home folder; empty: unset (~/.config)
    std::vector<std::string> made;  // the folders Zavo makes, under the home folder
};

class FreshAccount : public Lifecycle, public ::testing::WithParamInterface<FreshAccountCase> { };

TEST_P(FreshAccount, TheDataFolderIsMadeWithItsParentsAndZavoStarts)
{
    const FreshAccountCase& c = GetParam();
    auto env = Env();
    const std::string configHome =
        std::string(c.configHome).empty() ? home.Path() + "/.config" : home.Path() + "/" + c.configHome;
    // An empty value counts as unset (the rules ignore a relative one too).
    env["XDG_CONFIG_HOME"] = std::string(c.configHome).empty() ? "" : configHome;
    ChildProcess zavo;
    ASSERT_TRUE(zavo.Start(Zavo(), {"--headless"}, env, home.Path() + "/stderr.txt"));
    const std::string log = configHome + "/Zavo-Log.txt";
    ASSERT_TRUE(WaitUntil(20000, [&] {
        return ReadWholeFile(log).find("SSL Session timeout will be 300 seconds") != std::string::npos ||
               !zavo.IsRunning();
    }));
    ASSERT_TRUE(zavo.IsRunning()) << ReadWholeFile(home.Path() + "/stderr.txt");
    for (const std::string& folder : c.made) {
        EXPECT_EQ(ModeOf(home.Path() + "/" + folder), 0700) << folder;
    }
    ASSERT_TRUE(zavo.Signal(SIGTERM));
    ASSERT_TRUE(zavo.WaitForExit(20000));
    EXPECT_EQ(zavo.ExitCode(), 0);
    EXPECT_EQ(ReadWholeFile(home.Path() + "/stderr.txt").find("cannot open the action log"), std::string::npos);
}

const FreshAccountCase kFreshAccountCases[] = {
    {"NoConfigFolderYet", "", {".config"}},
    {"ConfigHomeNotMadeYet", "new/deeper/config", {"new", "new/deeper", "new/deeper/config"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreshAccount, ::testing::ValuesIn(kFreshAccountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither the user's certificate nor one beside the program: the first start makes the user's own
// and trusts its authority in the user's NSS database, before the server starts; later starts
// use it and make nothing.
TEST_F(Lifecycle, TheFirstStartOfAUserWithoutACertificateMakesAndTrustsOneOnce)
{
    std::filesystem::remove(program.Path() + "/zavo.pem");
    for (int run = 0; run < 2; ++run) {
        ChildProcess zavo;
        StartServing(zavo);
        StopBySignal(zavo);
    }
    const std::string log = Log();
    const std::string nssdb = home.Path() + "/.pki/nssdb";
    EXPECT_EQ(CountOf(log, "No server certificate (neither " + UserCertificate() + " nor " + program.Path() +
                               "/zavo.pem): creating the user's own for " + kDevEndpointHostName + "\n"),
              1)
        << log;
    EXPECT_EQ(CountOf(log, ": wrote " + UserCertificate() + ": the server certificate for " + kDevEndpointHostName), 1)
        << log;
    EXPECT_EQ(CountOf(log, ": added to " + nssdb + " (Chromium)\n"), 1) << log;
    EXPECT_EQ(CountOf(log, "***Error"), 0) << log;
    EXPECT_EQ(CountOf(log, "Server certificate is " + UserCertificate() + "\n"), 2) << log;
    EXPECT_LT(log.find(": added to "), log.find("Web server is starting..."));

    CProgramRun list = RunProgram("certutil", {"-L", "-d", "sql:" + nssdb}, 30000);
    ASSERT_TRUE(list.Succeeded()) << list.strErrors;
    EXPECT_EQ(CountOf(list.strOutput, std::string("Zavo local authority (") + kDevEndpointHostName + ")"), 1)
        << list.strOutput;
}

// The user's own certificate comes before the operator's beside the program; a month before it
// ends, every start says so.
TEST_F(Lifecycle, TheUsersOwnCertificateComesFirstAndItsEndIsLoggedAMonthAhead)
{
    CProgramRun create = RunProgram("env",
                                    {"HOME=" + home.Path(), "XDG_DATA_HOME=" + UserDataHome(), BinDir() + "/zavo-cert",
                                     "create", "--host", kDevEndpointHostName, "--days", "10"},
                                    30000);
    ASSERT_TRUE(create.Succeeded()) << create.strErrors;
    ChildProcess zavo;
    StartServing(zavo);
    StopBySignal(zavo);
    const std::string log = Log();
    EXPECT_NE(log.find("Server certificate is " + UserCertificate() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("No server certificate"), std::string::npos) << log;
    const std::string warning = "***Error: Server certificate " + UserCertificate() + " expires on ";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_NE(
        log.find(" (10 days left): renew it with 'zavo-cert create' and then 'zavo-cert trust'\n", log.find(warning)),
        std::string::npos)
        << log;
}

// A zavo.pem in the user's data folder that others could have placed or can read (the folder may
// be another user's, through XDG_DATA_HOME) is refused with the reason, and the operator's serves;
// nothing is made in its place.
TEST_F(Lifecycle, AUsersCertificateOthersCanReadIsRefusedAndTheOperatorsServes)
{
    if (External()) {
        GTEST_SKIP() << "file modes are Linux's";
    }
    std::filesystem::create_directories(UserDataHome() + "/zavo");
    ASSERT_TRUE(testtls::WriteCombinedPem(UserCertificate()));
    ASSERT_EQ(::chmod(UserCertificate().c_str(), 0644), 0);
    ChildProcess zavo;
    StartServing(zavo);
    StopBySignal(zavo);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "***Error: Server certificate refused: " + UserCertificate() +
                               " can be read or written by other users (mode 0644)\n"),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "Server certificate is " + program.Path() + "/zavo.pem\n"), 1) << log;
    EXPECT_EQ(log.find("No server certificate"), std::string::npos) << log;
}

// A certificate for another name than EndpointHostName (the setting changed): the user's own is
// made anew for the name at that start, and only then; an operator's is the operator's to replace.
TEST_F(Lifecycle, AUsersCertificateForAnotherNameIsMadeAnewForEndpointHostName)
{
    const std::string old = "old.ledgro.localhost";
    CProgramRun create = RunProgram(
        "env",
        {"HOME=" + home.Path(), "XDG_DATA_HOME=" + UserDataHome(), BinDir() + "/zavo-cert", "create", "--host", old},
        30000);
    ASSERT_TRUE(create.Succeeded()) << create.strErrors;
    for (int run = 0; run < 2; ++run) {
        ChildProcess zavo;
        StartServing(zavo);
        StopBySignal(zavo);
    }
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "Server certificate " + UserCertificate() + " is for " + old +
                               ", not for EndpointHostName " + kDevEndpointHostName + ": making the user's own anew\n"),
              1)
        << log;
    EXPECT_EQ(CountOf(log, ": wrote " + UserCertificate() + ": the server certificate for " + kDevEndpointHostName), 1)
        << log;
    EXPECT_EQ(CountOf(log, "Server certificate is " + UserCertificate() + "\n"), 2) << log;
    EXPECT_EQ(CountOf(log, "***Error"), 0) << log;
}

TEST_F(Lifecycle, AnOperatorsCertificateForAnotherNameIsLoggedAsAnErrorAndKept)
{
    const std::string beside = program.Path() + "/zavo.pem";
    ASSERT_TRUE(testtls::WriteCombinedPem(beside, "old.ledgro.localhost"));
    ChildProcess zavo;
    StartServing(zavo);
    StopBySignal(zavo);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "***Error: Server certificate " + beside +
                               " is for old.ledgro.localhost, not for EndpointHostName " + kDevEndpointHostName +
                               ": the site operator must replace it\n"),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "Server certificate is " + beside + "\n"), 1) << log;
    EXPECT_FALSE(std::filesystem::exists(UserCertificate()));
}

// Without the site's key every call is refused: each start says so once, naming the file expected.
TEST_F(Lifecycle, AStartWithoutTheSitesKeySaysOnceWhichFileItExpected)
{
    const std::string key = program.Path() + "/zavo_auth.pem";
    const struct {
        const char* name;
        const char* content;  // null: no file
        const char* words;
    } cases[] = {
        {"missing", nullptr, " is missing: "},
        {"not an RSA key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         " cannot be read or holds no RSA public key: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(key);
        if (c.content != nullptr) {
            std::ofstream(key) << c.content;
        }
        const std::size_t before = Log().size();
        ChildProcess zavo;
        StartServing(zavo);
        StopBySignal(zavo);
        const std::string log = Log().substr(before);
        EXPECT_EQ(CountOf(log, "***Error: The site's key for client tokens " + key + c.words +
                                   "every API call is refused (Cookie Decryption Error) until the site operator puts "
                                   "it there\n"),
                  1)
            << log;
        EXPECT_EQ(CountOf(log, "The site's key"), 1) << log;
    }
}

TEST_F(Lifecycle, PortTakenEndsTheApplicationByItselfWithTheBindMessage)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    int on = 1;  // earlier tests' connections may linger on the port
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(60342);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(s, 1), 0);

    ChildProcess zavo;
    ASSERT_TRUE(StartZavo(zavo, {"--headless"}, Env()));
    ASSERT_TRUE(zavo.WaitForExit(StartBoundMs()));
    EXPECT_EQ(zavo.ExitCode(), 1);  // the failed start is not reported as success
    ::close(s);
    std::string log = Log();
    // The system's own code: EADDRINUSE, or Winsock's WSAEADDRINUSE.
    const std::string code = External() ? "10048" : "98";
    std::size_t bind = log.find("***Error: Failed to bind server socket to port 60342.\nGetLastError:" + code +
                                "\nYou may try again after restarting your computer.\n");
    // Past the guard, the port's holder is most likely another user's Zavo: the entry says so.
    EXPECT_NE(log.find("You may try again after restarting your computer.\nport 60342 is in use, probably by Zavo of "
                       "another user on this computer\n"),
              std::string::npos)
        << log;
    std::size_t failed = log.find("***Error: Failed to start up the web server\n");
    std::size_t stop = log.find("Received request to shut down the Zavo Web Server\n");
    ASSERT_NE(bind, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_LT(bind, failed);
    EXPECT_LT(failed, stop);
}

TEST(StartupOptions, VersionAndHelpAnswerWithoutStarting)
{
    TempDir config;
    std::string out = config.Path() + "/out.txt";
    ChildProcess zavo;
    ASSERT_TRUE(zavo.Start(BinDir() + "/zavo", {"--version"}, {{"XDG_CONFIG_HOME", config.Path()}}, out));
    ASSERT_TRUE(zavo.WaitForExit(5000));
    EXPECT_EQ(zavo.ExitCode(), 0);
    EXPECT_NE(access((config.Path() + "/Zavo-Log.txt").c_str(), F_OK), 0);
}
