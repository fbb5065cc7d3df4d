// Tokens that zavo-token issues, checked by the gateway (the tool runs as a child process, the
// POSIX way: Linux's suite only).
#include "gateway/ClientToken.h"

#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The tool gets this text through --plaintext and check() passes the same text as the expected
// value, so Valid means the token survived encryption by the tool and decryption by the gateway
// unchanged.
const std::string kPlain = "0123456789abcdefghijklmnopqr";  // 28 bytes

TEST(ClientTokenTool, TokensIssuedByTheTool)
{
    TempDir dir;
    const std::string tool = BinDir() + "/zavo-token";
    // True only if the tool started, ended within the wait limit and returned 0, so a refused
    // command line shows as false. Standard error goes to the one file that the last check reads.
    const auto run = [&](const std::vector<std::string>& args, const std::string& out) {
        ChildProcess child;
        return child.Start(tool, args, {}, dir.Path() + "/stderr", out) && child.WaitForExit(30000) &&
               child.ExitCode() == 0;
    };
    const std::string priv = dir.Path() + "/site.pem", pub = dir.Path() + "/zavo_auth.pem";
    ASSERT_TRUE(run({"keygen", "--private", priv, "--public", pub}, ""));
    ASSERT_TRUE(LoadClientTokenKeyFile(pub));
    ASSERT_NE(g_pClientTokenKey, nullptr);
    // Uses EXPECT_TRUE because the ASSERT macros return void and cannot stand in a lambda that
    // returns a map. The trailing newline is cut so that it does not become part of the cookie
    // value.
    const auto issue = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"issue", "--key", priv, "--plaintext", kPlain};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = dir.Path() + "/token";
        EXPECT_TRUE(run(args, out));
        std::string token = ReadWholeFile(out);
        if (!token.empty() && token.back() == '\n') token.pop_back();
        return CStringMap{{"COOKIE", "clientAuthToken=" + token}};
    };
    const CStringMap fixed = issue({});
    // Read before the expiring token is issued, so the token's expiry is no earlier than llNow +
    // 7200 and the check at exactly that moment still finds it valid.
    const std::int64_t llNow = CurrentClientTokenPolicy(GetDevelopmentGatewaySettings()).llNow;
    const CStringMap expiring = issue({"--expires", "2h"});
    // The moment of checking is a parameter, so expiry is tested without waiting.
    const auto check = [&](const CStringMap& headers, EClientTokenFormat format, std::int64_t llAt) {
        return CheckClientToken(headers, g_pClientTokenKey, kPlain, CClientTokenPolicy{format, llAt});
    };
    EXPECT_EQ(check(fixed, EClientTokenFormat::Fixed, llNow), EClientTokenResult::Valid);
    EXPECT_EQ(check(fixed, EClientTokenFormat::Expiring, llNow), EClientTokenResult::NotMatching);
    EXPECT_EQ(check(expiring, EClientTokenFormat::Fixed, llNow), EClientTokenResult::NotMatching);
    EXPECT_EQ(check(expiring, EClientTokenFormat::Expiring, llNow), EClientTokenResult::Valid);
    EXPECT_EQ(check(expiring, EClientTokenFormat::Expiring, llNow + 7200), EClientTokenResult::Valid);
    // The tool read the clock a moment after llNow: past two hours and the skew, with a minute's margin.
    EXPECT_EQ(check(expiring, EClientTokenFormat::Expiring, llNow + 7200 + 300 + 60), EClientTokenResult::Expired);
    // In turn: no unit, an unknown unit, zero, a negative value, and a unit without a number.
    for (const char* bad : {"12", "12x", "0h", "-1h", "h"}) {
        EXPECT_FALSE(run({"issue", "--key", priv, "--expires", bad}, dir.Path() + "/bad")) << bad;
    }
    // The endpoint's cap: a day unless the deployment's profile names another.
    const std::string profile = dir.Path() + "/zavo.ini", longer = dir.Path() + "/longer.ini";
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the tool opens it. This profile sets no TokenMaxLifetime, so 2d is still
    // measured against one day.
    std::ofstream(profile) << "[Gateway]\nTokenFormat=expiring\n";
    std::ofstream(longer) << "[Gateway]\nTokenMaxLifetime=7d\n";
    struct CapCase {
        std::vector<std::string> args;
        bool bIssued;
    };
    // The cap itself is allowed: 24h passes and 25h fails, 7d passes and 8d fails. A profile that
    // cannot be found fails even 1h, which is under the default cap.
    for (const CapCase& c : {CapCase{{"--expires", "24h"}, true}, CapCase{{"--expires", "25h"}, false},
                             CapCase{{"--expires", "2d", "--profile", profile}, false},
                             CapCase{{"--expires", "7d", "--profile", longer}, true},
                             CapCase{{"--expires", "1h", "--profile", dir.Path() + "/missing.ini"}, false},
                             CapCase{{"--expires", "8d", "--profile", longer}, false}}) {
        std::vector<std::string> args{"issue", "--key", priv};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args, dir.Path() + "/capped"), c.bIssued) << c.args[1] << " " << c.args.size();
    }
    // Only the 8d case is refused under the 7d profile, and it is the last run.
    EXPECT_NE(ReadWholeFile(dir.Path() + "/stderr").find("at most 7d, the endpoint's TokenMaxLifetime"),
              std::string::npos);
    FreeClientTokenKey();
}

}  // namespace
