/*
 * Tests the decisions taken on a request before it counts as an API call: what a static path leads
 * to, which host a Referer names, whether that host belongs to the configured domain, and whether
 * an address is the endpoint's own origin. CheckLevel1 is then run on whole header sets, where
 * both the verdict and the exact violation text are compared. Settings are passed in as arguments,
 * so these tests neither load a profile nor touch the process-wide settings.
 */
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
    // Paths are compared whole, with no normalising: "/api" passes through but "/api/" is refused,
    // and "/" redirects while "//" and the empty path are refused. A path outside the table
    // therefore ends at Refuse.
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
    // A subdomain must end in a dot plus the domain: "evilledgro.localhost" has the right ending
    // but no dot before it, and "ledgro.localhost.evil.test" has the domain in the wrong place.
    // The empty host, which is what ExtractRefererHost returns for an unusable Referer, must not
    // match.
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
    // An empty domain matches no host. Plain equality would accept the empty pair, and an ending
    // test against an empty string would accept any host.
    EXPECT_FALSE(IsTrustedHost("", ""));
    EXPECT_FALSE(IsTrustedHost("anything", ""));
}

TEST(RequestScreening, EndpointOriginIsHttpsTheHostAndPort60342)
{
    struct Case {
        const char* address;
        bool endpoint;
    };
    // Scheme and host ignore case here, and a path, query or user part does not matter. The port
    // must be present and match as a whole: 603420 begins with the right digits but is another
    // port, and a missing port means 443 for https. The host is passed in, while the port is fixed
    // inside the function.
    const std::vector<Case> cases{
        {"https://local.ledgro.localhost:60342", true},
        {"https://local.ledgro.localhost:60342/api", true},
        {"https://LOCAL.Ledgro.Localhost:60342/", true},
        {"HTTPS://local.ledgro.localhost:60342?x", true},
        {"https://user@local.ledgro.localhost:60342/", true},
        {"https://local.ledgro.localhost", false},
        {"https://local.ledgro.localhost/page", false},
        {"https://local.ledgro.localhost:443/", false},
        {"https://local.ledgro.localhost:603420/", false},
        {"https://local.ledgro.localhost:", false},
        {"http://local.ledgro.localhost:60342/", false},
        {"https://app.ledgro.localhost:60342/", false},
        {"https://local.ledgro.localhost.evil.test:60342/", false},
        {"https://evil.test/https://local.ledgro.localhost:60342", false},
        {"local.ledgro.localhost:60342", false},
        {"null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsEndpointOrigin(c.address, "local.ledgro.localhost"), c.endpoint) << c.address;
    }
}

// The name becomes the last part of the generated test name, so it may hold only letters, digits
// and underscores and must be unique within its suite instance. Header names are written in
// capitals, the form in which CheckLevel1 looks them up.
struct Level1Case {
    const char* name;
    CStringMap headers;
    bool passed;
    // Compared in full and empty when the check passes. Empty does not imply a pass: a request
    // with a Referer but no HOST fails without a text.
    std::string violation;
};

// Holds no state of its own. Two instantiations feed the same test body: Cases covers HOST and
// REFERER, and FetchOnly covers the browser's origin and fetch headers.
class Level1 : public ::testing::TestWithParam<Level1Case> { };

// These texts spell out the host, domain and origin of the development settings, so a change to
// those defaults has to be repeated here.
const std::string kHostText = "Level-1 Firewall Checks, HOST name should be 'local.ledgro.localhost'";
const std::string kRefererText =
    "Level-1 Firewall Checks, HTTP REFERER should be *.ledgro.localhost OR ledgro.localhost";
const std::string kNoRefererText = "Level-1 Firewall Checks, No HTTP Referer";
const std::string kOwnOriginText = "Level-1 Firewall Checks, Request from the endpoint's own origin";
const std::string kNavigationText = "Level-1 Firewall Checks, Navigation is not an API call";
const std::string kOriginText = "Level-1 Firewall Checks, HTTP ORIGIN should be https://app.ledgro.localhost:60343";

// When several things are wrong, one text is reported, and the cases pin which. A missing Referer
// comes before a wrong host, a wrong host before a foreign Referer, and a foreign Referer before a
// navigation. Navigation and the endpoint's own origin both come before the comparison with the
// allowed origin. Reordering the checks in CheckLevel1 changes these results even where the
// verdict stays false.
TEST_P(Level1, HostAndReferer)
{
    const Level1Case& c = GetParam();
    // Starts with a leftover value so that a passing check, or a failure without a text, is shown
    // to clear the string rather than leave it alone.
    std::string violation = "stale";
    EXPECT_EQ(CheckLevel1(c.headers, GetDevelopmentGatewaySettings(), violation), c.passed);
    EXPECT_EQ(violation, c.violation);
}

// The HOST value must equal the configured name exactly, either bare or with port 60342; unlike in
// IsEndpointOrigin, capitals are refused. The Referer is judged by its extracted host alone, so
// any port, query or user part is accepted when that host is the domain or lies below it.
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

// A browser's call as the demo page makes it, with one header changed or added at a time.
CStringMap BrowserCall(CStringMap changes)
{
    // This base set passes as it stands, so a failure in a case comes from the headers that case
    // changes. The page runs on port 60343 and the endpoint on 60342, which makes them different
    // origins on the same site.
    CStringMap headers{{"HOST", "local.ledgro.localhost:60342"},
                       {"REFERER", "https://app.ledgro.localhost:60343/"},
                       {"ORIGIN", "https://app.ledgro.localhost:60343"},
                       {"SEC-FETCH-MODE", "cors"},
                       {"SEC-FETCH-DEST", "empty"},
                       {"SEC-FETCH-SITE", "same-site"}};
    for (auto& [name, value] : changes) {
        // An empty value removes the header instead of sending it empty: {"ORIGIN", ""} leaves the
        // other five in place. A header that is present but blank cannot be expressed through this
        // helper.
        if (value.empty()) {
            headers.erase(name);
        } else {
            headers[name] = value;
        }
    }
    return headers;
}

// Origin and the fetch headers are judged only when present, so clients that omit them still pass.
// A present Origin must equal the allowed one character for character; a trailing slash, another
// port or "null" fails. The endpoint's own host lies below the accepted domain, so its Referer
// would pass the domain test, which is why its origin is refused separately. That refusal depends
// on the port: the same host on 443 passes. Navigation is recognised by either the mode or the
// destination, and the mode is matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    FetchOnly, Level1,
    ::testing::Values(
        Level1Case{"FetchOfTheAllowedOrigin", BrowserCall({}), true, ""},
        Level1Case{"NoOrigin", BrowserCall({{"ORIGIN", ""}}), true, ""},
        Level1Case{"NoFetchMetadata", BrowserCall({{"SEC-FETCH-MODE", ""}, {"SEC-FETCH-DEST", ""}}), true, ""},
        Level1Case{"NoCorsFetch", BrowserCall({{"SEC-FETCH-MODE", "no-cors"}}), true, ""},
        Level1Case{"NoOriginNoMetadata",
                   {{"HOST", "local.ledgro.localhost"}, {"REFERER", "https://ledgro.localhost/"}},
                   true,
                   ""},
        Level1Case{"OtherSubDomainsOrigin", BrowserCall({{"ORIGIN", "https://evil.ledgro.localhost"}}), false,
                   kOriginText},
        Level1Case{"AllowedHostOtherPort", BrowserCall({{"ORIGIN", "https://app.ledgro.localhost"}}), false,
                   kOriginText},
        Level1Case{"AllowedOriginOverHttp", BrowserCall({{"ORIGIN", "http://app.ledgro.localhost:60343"}}), false,
                   kOriginText},
        Level1Case{"AllowedOriginWithPath", BrowserCall({{"ORIGIN", "https://app.ledgro.localhost:60343/"}}), false,
                   kOriginText},
        Level1Case{"OpaqueOrigin", BrowserCall({{"ORIGIN", "null"}}), false, kOriginText},
        Level1Case{"RefererOfTheEndpoint", BrowserCall({{"REFERER", "https://local.ledgro.localhost:60342/api"}}),
                   false, kOwnOriginText},
        Level1Case{"RefererOfTheEndpointNoOrigin",
                   BrowserCall({{"REFERER", "https://local.ledgro.localhost:60342/"}, {"ORIGIN", ""}}), false,
                   kOwnOriginText},
        Level1Case{"OriginOfTheEndpoint", BrowserCall({{"ORIGIN", "https://local.ledgro.localhost:60342"}}), false,
                   kOwnOriginText},
        Level1Case{"RefererOfTheHostOnPort443",
                   BrowserCall({{"REFERER", "https://local.ledgro.localhost/"}, {"ORIGIN", ""}}), true, ""},
        Level1Case{"NavigationMode", BrowserCall({{"SEC-FETCH-MODE", "navigate"}}), false, kNavigationText},
        Level1Case{"NavigationModeInCapitals", BrowserCall({{"SEC-FETCH-MODE", "Navigate"}}), false, kNavigationText},
        Level1Case{"DocumentDestination", BrowserCall({{"SEC-FETCH-DEST", "document"}}), false, kNavigationText},
        Level1Case{"IframeDestination", BrowserCall({{"SEC-FETCH-DEST", "iframe"}}), false, kNavigationText},
        Level1Case{"FrameDestination", BrowserCall({{"SEC-FETCH-DEST", "frame"}}), false, kNavigationText},
        Level1Case{"FencedFrameDestination", BrowserCall({{"SEC-FETCH-DEST", "fencedframe"}}), false, kNavigationText},
        Level1Case{"FormPostOfAnotherSubDomain",
                   BrowserCall({{"ORIGIN", "https://evil.ledgro.localhost"},
                                {"REFERER", "https://evil.ledgro.localhost/"},
                                {"SEC-FETCH-MODE", "navigate"},
                                {"SEC-FETCH-DEST", "document"}}),
                   false, kNavigationText},
        Level1Case{"UntrustedRefererStillNamesTheReferer",
                   BrowserCall({{"REFERER", "https://evil.test/"}, {"SEC-FETCH-MODE", "navigate"}}), false,
                   kRefererText}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
