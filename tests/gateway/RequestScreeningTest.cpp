#include "gateway/RequestScreening.h"

#include "gateway/GatewaySettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RequestScreening, StaticTableIsExactAndCaseSensitive)
{
    struct Case {
        const char* path;
        EStaticAction action;
    };
    const std::vector<Case> cases{
        {"/index.html", EStaticAction::PassThrough},
        {"/zavo.gif", EStaticAction::PassThrough},
        {"/api", EStaticAction::PassThrough},
        {"/", EStaticAction::RedirectToHelp},
        {"/crossdomain.xml", EStaticAction::CrossDomainPolicy},
        {"/robots.txt", EStaticAction::Robots},
        {"/ROBOTS.TXT", EStaticAction::Refuse},
        {"/favicon.ico", EStaticAction::Refuse},
        {"/api/", EStaticAction::Refuse},
        {"", EStaticAction::Refuse},
        {"//", EStaticAction::Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindStaticAction(c.path), c.action) << c.path;
    }
}

TEST(RequestScreening, RefererHostExtraction)
{
    struct Case {
        const char* referer;
        const char* host;
    };
    const std::vector<Case> cases{
        {"https://app.ledgro.localhost/page", "app.ledgro.localhost"},
        {"https://app.ledgro.localhost:8443/page", "app.ledgro.localhost"},
        {"https://app.ledgro.localhost?x=1", "app.ledgro.localhost"},
        {"https://app.ledgro.localhost", "app.ledgro.localhost"},
        {"http://ledgro.localhost/", "ledgro.localhost"},
        {"https://evil.test/ledgro.localhost", "evil.test"},
        {"https://evil.test#.ledgro.localhost", "evil.test"},
        {"https://evil.test\\.ledgro.localhost/", "evil.test"},
        {"https://app.ledgro.localhost@evil.test/", "evil.test"},
        {"https://user:pa@ss@app.ledgro.localhost:8443/", "app.ledgro.localhost"},
        {"https://evil.test/@app.ledgro.localhost", "evil.test"},
        {"https://evil.test?@app.ledgro.localhost", "evil.test"},
        {"app.ledgro.localhost/page", ""},
        {"https:///path", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractRefererHost(c.referer), c.host) << c.referer;
    }
}

TEST(RequestScreening, TrustedHostIsTheDomainOrASubDomain)
{
    struct Case {
        const char* host;
        bool trusted;
    };
    const std::vector<Case> cases{
        {"ledgro.localhost", true},
        {"app.ledgro.localhost", true},
        {"a.b.ledgro.localhost", true},
        {"evilledgro.localhost", false},
        {"ledgro.localhost.evil.test", false},
        {"ledgro.localhostx", false},
        {"LEDGRO.TEST", false},
        {"", false},
        {"test", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTrustedHost(c.host, "ledgro.localhost"), c.trusted) << c.host;
    }
    EXPECT_FALSE(IsTrustedHost("", ""));
    EXPECT_FALSE(IsTrustedHost("anything", ""));
}

struct Level1Case {
    const char* name;
    CStringMap headers;
    bool passed;
    std::string violation;
};

class Level1 : public ::testing::TestWithParam<Level1Case> { };

const std::string kHostText = "Level-1 Firewall Checks, HOST name should be 'local.ledgro.localhost'";
const std::string kRefererText =
    "Level-1 Firewall Checks, HTTP REFERER should be *.ledgro.localhost OR ledgro.localhost";
const std::string kNoRefererText = "Level-1 Firewall Checks, No HTTP Referer";

TEST_P(Level1, HostAndReferer)
{
    const Level1Case& c = GetParam();
    std::string violation = "stale";
    EXPECT_EQ(CheckLevel1(c.headers, GetDevelopmentGatewaySettings(), violation), c.passed);
    EXPECT_EQ(violation, c.violation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Level1,
    ::testing::Values(
        Level1Case{"HostAndSubDomain",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://app.ledgro.localhost/x"}},
                   true,
                   ""},
        Level1Case{"HostWithPort",
                   {{"HOST", "local.ledgro.localhost:60342"}, {"REFERER", "https://ledgro.localhost/"}},
                   true,
                   ""},
        Level1Case{"HostOtherPort",
                   {{"HOST", "local.ledgro.localhost:443"}, {"REFERER", "https://ledgro.localhost/"}},
                   false,
                   kHostText},
        Level1Case{"HostInCapitals",
                   {{"HOST", "LOCAL.ledgro.localhost"}, {"REFERER", "https://ledgro.localhost/"}},
                   false,
                   kHostText},
        Level1Case{"NoHostButReferer", {{"REFERER", "https://ledgro.localhost/"}}, false, ""},
        Level1Case{"NoHostNoReferer", {}, false, kNoRefererText},
        Level1Case{"WrongHostNoReferer", {{"HOST", "127.0.0.1:60342"}}, false, kNoRefererText},
        Level1Case{"NoReferer", {{"HOST", "local.ledgro.localhost"}}, false, kNoRefererText},
        Level1Case{"WrongHostWrongReferer", {{"HOST", "x"}, {"REFERER", "https://evil.test/"}}, false, kHostText},
        Level1Case{"RefererDomainPlusLabel",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://ledgro.localhost.evil.test/"}},
                   false,
                   kRefererText},
        Level1Case{"RefererDomainInPath",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://evil.test/ledgro.localhost"}},
                   false,
                   kRefererText},
        Level1Case{"RefererDomainInQuery",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://evil.test?r=app.ledgro.localhost"}},
                   false,
                   kRefererText},
        Level1Case{"RefererSuffixWithoutDot",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://notledgro.localhost/"}},
                   false,
                   kRefererText},
        Level1Case{"RefererFragmentAfterHost",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://evil.test#.ledgro.localhost"}},
                   false,
                   kRefererText},
        Level1Case{"RefererBackslashAfterHost",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://evil.test\\.ledgro.localhost/page"}},
                   false,
                   kRefererText},
        Level1Case{"RefererTrustedNameAsUser",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://app.ledgro.localhost@evil.test/"}},
                   false,
                   kRefererText},
        Level1Case{"RefererUserOnTrustedHost",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://user@app.ledgro.localhost/page"}},
                   true,
                   ""},
        Level1Case{"RefererSubDomainWithPortAndQuery",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://app.ledgro.localhost:8443/p?q=evil.test#f"}},
                   true,
                   ""},
        Level1Case{"RefererWithoutScheme",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "app.ledgro.localhost"}},
                   false,
                   kRefererText}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
