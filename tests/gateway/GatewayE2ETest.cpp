/*
 * Sends raw HTTP requests over TLS to the endpoint and checks both the answer and the log entries
 * that each one leaves. Cases() builds the table: small lambdas fill in an E2ECase from a request
 * description and the expected outcome. AnswerAndLog then notes the log's size, sends the request,
 * compares the answer with its date masked, and compares the entries added since, with the access
 * line last. Requests and expected answers are stored as functions, because tokens and error pages
 * need the endpoint, which must not be touched while tests are merely listed.
 */
#include "gateway/ZavoHttpClient.h"

#include "TestModule.h"
#include "TlsExchange.h"
#include "app/WebServer.h"
#include "app/ZavoHttpServer.h"
#include "gateway/AccessLog.h"
#include "gateway/ClientToken.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "gateway/ModuleRegistry.h"
#include "modules/info/ZavoModuleMeta.h"
#include "platform/TimeZone.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/endpoint/InProcessEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

// Every test here talks to the real endpoint on 127.0.0.1:60342 over TLS, served in this process
// by the gateway's connection handler, and compares the answer byte for byte (the Date value
// aside) and the action-log entries the request left. scripts/windows/test.sh runs it against
// zavo.exe under Wine (tests/support/endpoint/ProgramEndpoint.h).
namespace {

const std::string kPing = "{ \"response\":\"success\" }";
// These lines end in LF alone while kGuardLines ends in CR LF. Answers are compared byte for byte,
// so the endings here have to match what the server sends.
const std::string kOriginLines = "Access-Control-Allow-Origin: https://app.ledgro.localhost:60343\n"
                                 "Access-Control-Allow-Credentials: true\n";
const std::string kHeadersLine = "Access-Control-Allow-Headers: x-requested-with, x-requested-by\n";
const std::string kGuardLines = "X-Content-Type-Options: nosniff\r\n"
                                "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'; sandbox\r\n";
// 28 bytes long; the token cases below cut it to 27 and extend it to 29.
const std::string kPlain = "ledgro-dev-client-token-2024";

// The endpoint with the information module first and a stand-in for the scan module.
InProcessEndpoint& Endpoint()
{
    InProcessEndpoint::Options options;
    options.registerModules = [](CZavoModuleRegistry& registry) {
        registry.Register(std::make_unique<CZavoModuleMeta>(registry));
        registry.Register(std::make_unique<CTestModule>("ZavoModuleScan", "scan", std::set<std::string>{"scan"}));
    };
    return InProcessEndpoint::Start(options);
}

EVP_PKEY* SiteKey()
{
    return Endpoint().SiteKey();
}

// A stranger's key, made on first use.
EVP_PKEY* OtherKey()
{
    // Generated once, as making an RSA key is slow. The static object owns the key, so callers
    // must not free the returned pointer.
    static tokentest::Pkey key = tokentest::MakeRsaKey();
    return key.get();
}

// The log's entries from byte nOffset on, without their timestamps.
std::vector<std::string> LogEntriesSince(std::size_t nOffset)
{
    std::string text = ReadWholeFile(Endpoint().LogPath());
    std::vector<std::string> entries;
    // An offset beyond the end of the file gives an empty list instead of an exception from
    // substr.
    std::size_t pos = std::min(nOffset, text.size());
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline still counts as an entry.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // "YYYY-mm-dd-HH:MM:SS: " precedes every entry.
        entries.push_back(line.size() >= 21 ? line.substr(21) : line);
        pos = end + 1;
    }
    return entries;
}

// Call it before sending a request and hand the result to LogEntriesSince, which then returns just
// what was logged after that point.
std::size_t LogSize()
{
    return ReadWholeFile(Endpoint().LogPath()).size();
}

std::string NormaliseDate(const std::string& answer)
{
    // The pattern also checks the date's form: a malformed one is not replaced, and the comparison
    // with the expected placeholder fails.
    static const std::regex date(
        "Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n");
    return std::regex_replace(answer, date, "Date: <date>\r\n", std::regex_constants::format_first_only);
}

std::string Token(const std::string& plain, EVP_PKEY* key = nullptr)
{
    // Without a key the site's own is used, which gives a token the endpoint can decrypt.
    // OtherKey() gives one it cannot.
    return EncodeClientTokenValue(tokentest::Encrypt(key ? key : SiteKey(), plain));
}

// Describes one POST to the API. The defaults make a request that is accepted, so a case changes
// just the part it is about. An empty host or referer, or a cookie that is null or returns
// nothing, leaves that header out entirely.
struct Api {
    std::string body = "namespace=zavo&command=ping";
    std::string host = "local.ledgro.localhost:60342";
    std::string referer = "https://app.ledgro.localhost/page.html";
    // Made when the request is sent: tokens need the keys, test listing must not.
    std::function<std::string()> cookie = [] { return "clientAuthToken=" + Token(kPlain); };
    std::string path = "/api";
    std::string verb = "POST";
    std::string extra;  // further header lines, each ended by CR LF

    std::string RequestLine() const { return verb + " " + path + " HTTP/1.1"; }
    std::string Raw() const
    {
        std::string r = RequestLine() + "\r\n";
        if (!host.empty()) r += "Host: " + host + "\r\n";
        if (!referer.empty()) r += "Referer: " + referer + "\r\n";
        // Calling an empty std::function throws, so it is tested first; the NoCookie case sets it
        // to null.
        if (const std::string c = cookie ? cookie() : std::string(); !c.empty()) r += "Cookie: " + c + "\r\n";
        r += extra;
        // The length is taken from the body, so changing the body keeps the request consistent.
        // The cases with a wrong length replace this header afterwards.
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
        return r;
    }
};

// The header order belongs to the expectation and differs from the one in ErrorAnswer, where Date
// comes first and the origin lines follow Content-Length.
std::string SendResponseAnswer(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\n" + kOriginLines + "Date: <date>\r\n" + kHeadersLine +
           "Server: Zavo\r\nAllow: GET, POST, HEAD\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/html\r\n" + kGuardLines + "\r\n" + body;
}

// The server's pages: the endpoint's own, or (the program serving) a server of the same build's
// pages that is never started.
CHttpServer& Pages()
{
    if (g_pWebServer != nullptr) {
        return *g_pWebServer;
    }
    static CZavoHttpServer pages;
    return pages;
}

std::string ErrorBody(int status, const std::string& violation)
{
    // The violation text is appended after the page's own closing, and an empty violation leaves
    // the page as it is. The resulting size is used both for Content-Length and for the length in
    // the access line.
    std::string body = Pages().GetErrorPage(status);
    if (!violation.empty()) body += "<html><p><strong>Zavo Violation Rule: " + violation + "</strong></p></html>";
    return body;
}

std::string ErrorAnswer(int status, const std::string& violation)
{
    const std::string body = ErrorBody(status, violation);
    // A status other than 401 and 404 gets the 400 line, so a case with a new error status needs
    // its own branch here.
    const char* line = status == 401   ? "HTTP/1.0 401 Unauthorized\r\n"
                       : status == 404 ? "HTTP/1.0 404 Not Found\r\n"
                                       : "HTTP/1.0 400 Bad Request\r\n";
    return std::string(line) +
           "Date: <date>\r\nServer: Zavo\r\nAllow: GET, POST, HEAD\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + kOriginLines + "Content-Type: text/html\r\n" + kGuardLines + kHeadersLine + "\r\n" + body;
}

// A refusal logs two entries in this order, and the second repeats the text that the error page
// shows.
std::vector<std::string> ViolationTraces(const std::string& violation)
{
    return {"[vindle] Violations detected...", "[vindle] " + violation};
}

const std::string kLevel2Trace = "[vindle] About to enter ValidationLevel2 from HandleClient()";

// What one request must leave: the answer and the log entries in order, the access line last.
// Request and answer are made when the test runs: they need the keys and the server's pages.
struct E2ECase {
    std::string name;
    std::function<std::string()> request;
    // Expected inside the quotation marks of the access line, so it must equal the first line of
    // the request without its CR LF.
    std::string requestLine;
    std::function<std::string()> answer;
    std::vector<std::string> entries;  // before the access line
    int status;
    // A function because the size of an error page is known only once the server's pages can be
    // asked for.
    std::function<int()> length;
};

// Found by gtest through the namespace of E2ECase. Without it, a failing test would print the raw
// bytes of the structure.
void PrintTo(const E2ECase& c, std::ostream* os)
{
    *os << c.name;
}

class GatewayE2E : public ::testing::TestWithParam<E2ECase> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing endpoint is reported
    // as such and not as a failed exchange.
    void SetUp() override { ASSERT_TRUE(Endpoint().Serving()) << "the endpoint did not start"; }
    // The port is free again for the other end-to-end suites of this executable.
};

// "127.0.0.1 - - [dd/Mon/yyyy:hh:mm:ss +hhmm] \"line\" status length" with this zone's offset.
std::regex AccessLine(const std::string& requestLine, int status, int length)
{
    LocalTimeAndZone now;
    GetLocalTimeAndZone(now);
    // The request line is literal text inside a pattern, so its special characters get a
    // backslash: "/robots.txt?x=1" becomes "/robots\.txt\?x=1". Otherwise the question mark would
    // make the preceding letter optional and the line would not match.
    std::string escaped = std::regex_replace(requestLine, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    // The backslash at the end of this literal falls in front of the offset's sign. In "+0200" the
    // plus would otherwise repeat the space before it.
    return std::regex("127\\.0\\.0\\.1 - - \\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2} \\" +
                      FormatTimeZoneOffset(now.GetEffectiveBias()) + "\\] \"" + escaped + "\" " +
                      std::to_string(status) + " " + std::to_string(length));
}

TEST_P(GatewayE2E, AnswerAndLog)
{
    const E2ECase& c = GetParam();
    // Must be read before the exchange, or this request's own entries would be skipped.
    const std::size_t offset = LogSize();
    tlstest::Result r = tlstest::Exchange(c.request());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(NormaliseDate(r.answer), c.answer());
    // The server closes after the access line is written, so the log is complete now.
    std::vector<std::string> entries = LogEntriesSince(offset);
    // Fatal, because the loop and entries.back() below rely on this count. The extra one is the
    // access line, and an unexpected entry fails the test as well.
    ASSERT_EQ(entries.size(), c.entries.size() + 1) << ::testing::PrintToString(entries);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(entries[i], c.entries[i]);
    }
    EXPECT_TRUE(std::regex_match(entries.back(), AccessLine(c.requestLine, c.status, c.length()))) << entries.back();
}

using Text = std::function<std::string()>;
Text Fixed(std::string text)
{
    return [text] { return text; };
}
std::function<int()> Length(int n)
{
    return [n] { return n; };
}
// Captures by value, since the function runs long after Cases() has returned. The page is fetched
// at that time, not while the table is built.
Text Refusal(int status, std::string violation)
{
    return [status, violation] { return ErrorAnswer(status, violation); };
}
std::function<int()> RefusalLength(int status, std::string violation)
{
    return [status, violation] { return static_cast<int>(ErrorBody(status, violation).size()); };
}

std::vector<E2ECase> Cases()
{
    std::vector<E2ECase> v;
    auto api = [&](std::string name, const Api& a, Text answer, std::vector<std::string> entries, int status,
                   std::function<int()> length) {
        // The lambda keeps its own copy of the request. The blocks below go on changing the same
        // Api object after adding a case, and a reference would make earlier cases send later
        // values.
        v.push_back({std::move(name), [a] { return a.Raw(); }, a.RequestLine(), std::move(answer), std::move(entries),
                     status, std::move(length)});
    };
    // For an accepted call the access line carries the size of the body alone, without the
    // headers.
    auto ok = [&](std::string name, const Api& a, const std::string& body, std::vector<std::string> entries = {}) {
        api(std::move(name), a, Fixed(SendResponseAnswer(body)), std::move(entries), 200,
            Length(static_cast<int>(body.size())));
    };
    // An empty violation stands for a plain 401 page without the two violation entries. Entries
    // logged ahead of the violation are passed in before.
    auto refusal = [&](std::string name, const Api& a, const std::string& violation,
                       std::vector<std::string> before = {}) {
        std::vector<std::string> entries = std::move(before);
        if (!violation.empty()) {
            for (auto& t : ViolationTraces(violation)) entries.push_back(t);
        }
        api(std::move(name), a, Refusal(401, violation), entries, 401, RefusalLength(401, violation));
    };
    // These requests carry neither Referer nor cookie, so a 200 here also shows that the static
    // layer asks for neither. The level 2 trace is put in front of the entries each caller lists.
    auto get = [&](std::string name, const std::string& line, Text answer, std::vector<std::string> entries, int status,
                   std::function<int()> length, const std::string& extra = "") {
        entries.insert(entries.begin(), kLevel2Trace);
        v.push_back({std::move(name), Fixed(line + "\r\nHost: local.ledgro.localhost\r\n" + extra + "\r\n"), line,
                     std::move(answer), std::move(entries), status, std::move(length)});
    };

    // Dispatch, with the real information module answering ping.
    ok("Ping", Api{}, kPing);
    {
        Api a;
        // Sent with Content-Length: 0, so the request passes the header and token checks and fails
        // in the dispatcher with status 200.
        a.body = "";
        ok("NoParameters", a, "ZAVO_MODULE_NOT_PROVIDED", {"[vindle] ZAVO_MODULE_NOT_PROVIDED"});
        a.body = "namespace=zavo";
        ok("NoCommand", a, "ZAVO_COMMAND_NOT_PROVIDED", {"[vindle] ZAVO_COMMAND_NOT_PROVIDED"});
        a.body = "namespace=ZAVO&command=ping";
        ok("NamespaceInCapitals", a, "ZAVO_MODULE_NOT_FOUND", {"[vindle] ZAVO_MODULE_NOT_FOUND "});
        a.body = "namespace=scan&command=ping";
        ok("OtherModulesCommand", a, "ZAVO_MODULE_COMMAND_NOT_FOUND", {"[vindle] ZAVO_MODULE_COMMAND_NOT_FOUND"});
    }

    // Host and Referer.
    const std::string hostText = "Level-1 Firewall Checks, HOST name should be 'local.ledgro.localhost'";
    const std::string refererText =
        "Level-1 Firewall Checks, HTTP REFERER should be *.ledgro.localhost OR ledgro.localhost";
    {
        Api a;
        // The default request has the port in its Host header, so together with Ping this shows
        // that both forms are accepted.
        a.host = "local.ledgro.localhost";
        a.referer = "https://ledgro.localhost/";
        ok("HostWithoutPortDomainReferer", a, kPing);
        a = Api{};
        a.host = "Local.Ledgro.Test:60342";
        refusal("HostInOtherCase", a, hostText);
        a.host = "local.ledgro.localhost:443";
        refusal("HostWithOtherPort", a, hostText);
        a = Api{};
        // A missing Host is refused without naming a rule: the page has no violation text and the
        // log has just the access line.
        a.host = "";
        refusal("NoHostPlain401", a, "");
        a = Api{};
        a.referer = "";
        refusal("NoReferer", a, "Level-1 Firewall Checks, No HTTP Referer");
        a = Api{};
        a.referer = "https://app.ledgro.localhost.evil.test/page";
        refusal("RefererHostContainsDomain", a, refererText);
        a.referer = "https://evil.test/app.ledgro.localhost/";
        refusal("RefererDomainInPath", a, refererText);
        // The name ends in ledgro.localhost, but no dot separates that part from what precedes it,
        // so a plain suffix comparison would accept it.
        a.referer = "https://evilledgro.localhost/";
        refusal("RefererSuffixWithoutDot", a, refererText);
        // The host ends at the #, so it is evil.test although the whole string ends in
        // .ledgro.localhost. In the next case the host is what follows the @, again evil.test.
        a.referer = "https://evil.test#.ledgro.localhost";
        refusal("RefererFragmentAfterHost", a, refererText);
        a.referer = "https://app.ledgro.localhost@evil.test/";
        refusal("RefererTrustedNameAsUser", a, refererText);
    }

    // Only a page's fetch from the allowed origin calls: not the endpoint's own origin, no
    // navigation, no other Origin. Each refusal names its rule.
    {
        // The default request has none of these headers and is accepted too, so the rules on them
        // apply when the headers are present.
        const std::string fetch = "Origin: https://app.ledgro.localhost:60343\r\nSec-Fetch-Mode: cors\r\n"
                                  "Sec-Fetch-Dest: empty\r\nSec-Fetch-Site: same-site\r\n";
        Api a;
        a.extra = fetch;
        ok("FetchOfTheAllowedOrigin", a, kPing);
        // This host fits the *.ledgro.localhost rule, so it takes a rule of its own to refuse it.
        // The fetch headers from the previous case are still set and do not help.
        a.referer = "https://local.ledgro.localhost:60342/api";
        refusal("RefererOfTheEndpointsOrigin", a, "Level-1 Firewall Checks, Request from the endpoint's own origin");
        a = Api{};
        // A subdomain that would do as a Referer is not enough here: the Origin has to be the one
        // configured, port included.
        a.extra = "Origin: https://evil.ledgro.localhost\r\n";
        refusal("OtherOrigin", a, "Level-1 Firewall Checks, HTTP ORIGIN should be https://app.ledgro.localhost:60343");
        a.extra = "Origin: https://app.ledgro.localhost:60343\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: "
                  "document\r\n";
        refusal("FormPostOfTheAllowedOrigin", a, "Level-1 Firewall Checks, Navigation is not an API call");
    }

    // The client token.
    {
        // A token that fails to decrypt leaves this entry, without the [vindle] prefix, and gets
        // the plain 401 page with no violation text.
        const std::string decryptionError = "***Error: Zavo: Cookie Decryption Error, Retcode = -1";
        Api a;
        // The log gets the cookie text twice: once on its own, then again after "Violations
        // detected...".
        a.cookie = nullptr;
        refusal("NoCookie", a, "Cookie not found", {"[vindle] Cookie not found"});
        a.cookie = [] { return std::string("session=1; theme=dark"); };
        refusal("OtherCookiesOnly", a, "Cookie 'Axxxxx' not found");
        a.cookie = [] { return "clientauthtoken=" + Token(kPlain); };
        refusal("TokenNameInOtherCase", a, "Cookie 'Axxxxx' not found");
        a.cookie = [] {
            // The byte is removed before encoding, so the value still decodes properly and it is
            // the decryption that fails.
            return "clientAuthToken=" + EncodeClientTokenValue(tokentest::Encrypt(SiteKey(), kPlain).substr(1));
        };
        refusal("TokenOneByteShort", a, "", {decryptionError});
        a.cookie = [] {
            return "clientAuthToken=" + EncodeClientTokenValue(tokentest::Encrypt(SiteKey(), kPlain) + "x");
        };
        refusal("TokenOneByteLong", a, "", {decryptionError});
        a.cookie = [] { return "clientAuthToken=" + Token(kPlain, OtherKey()); };
        refusal("TokenOfAnotherKey", a, "", {decryptionError});
        // Encrypted with the right key, so decryption works and the comparison refuses it. That is
        // why a violation is expected here and not the decryption error.
        a.cookie = [] { return "clientAuthToken=" + Token(kPlain.substr(0, 27)); };
        refusal("Decrypts27Bytes", a, "Auth Token is not matching");
        a.cookie = [] { return "clientAuthToken=" + Token(kPlain + "!"); };
        refusal("Decrypts29Bytes", a, "Auth Token is not matching");
        a.cookie = [] { return "session=1; clientAuthToken=" + Token(kPlain) + "; theme=dark"; };
        ok("TokenAmongOtherCookies", a, kPing);
        // The cookie's name must match as a whole; finding it at the end of a longer name does not
        // count.
        a.cookie = [] { return "XclientAuthToken=" + Token(kPlain); };
        refusal("TokenNameWithAPrefix", a, "Cookie 'Axxxxx' not found");
        // A sibling site's cookie of the same name comes first; the user's own still counts.
        a.cookie = [] { return "clientAuthToken=" + Token(kPlain, OtherKey()) + "; clientAuthToken=" + Token(kPlain); };
        ok("SecondTokenCookieValid", a, kPing);
    }

    // The body is Content-Length bytes: a second request in the same write is not read, and a
    // length that is not a plain number, or two that disagree, make the request a bad one.
    {
        Api first;
        Api second;
        // A different command from the first, so its answer could not pass for the ping. The empty
        // entry list allows for one access line only, which a second served request would exceed.
        second.body = "namespace=zavo&command=getZavoInformation";
        v.push_back({"PipelinedSecondRequestIgnored",
                     [first, second] { return first.Raw() + second.Raw(); },
                     first.RequestLine(),
                     Fixed(SendResponseAnswer(kPing)),
                     {},
                     200,
                     Length(static_cast<int>(kPing.size()))});
        // The body has 27 bytes. The replacements below stay close to that number: 4294967323 is
        // 2^32 + 27 and would become 27 again if cut to 32 bits, and the disagreeing pair is 27
        // and 26.
        const std::string length = "Content-Length: " + std::to_string(first.body.size()) + "\r\n";
        for (const auto& [name, replacement] : std::vector<std::pair<std::string, std::string>>{
                 {"LengthWithPlusSign", "Content-Length: +27\r\n"},
                 {"LengthWithLetters", "Content-Length: 27abc\r\n"},
                 {"NegativeLength", "Content-Length: -1\r\n"},
                 {"LengthPast32Bits", "Content-Length: 4294967323\r\n"},
                 {"TwoLengthsDisagree", length + "Content-Length: 26\r\n"}}) {
            // The replacement is captured with an initialiser because C++17 does not allow a
            // structured binding to be captured by its name alone.
            v.push_back({"BadRequest" + name,
                         [first, length, replacement = replacement] {
                             std::string raw = first.Raw();
                             // Raw() writes exactly this header, so the search succeeds. If the
                             // two came to differ, replace would throw on the npos position.
                             raw.replace(raw.find(length), length.size(), replacement);
                             return raw;
                         },
                         first.RequestLine(),
                         Refusal(400, ""),
                         {},
                         400,
                         RefusalLength(400, "")});
        }
    }

    // Third level.
    {
        // Host, Referer and token keep their accepted defaults here, so the path or the verb is
        // what gets refused. HEAD is turned away even for /robots.txt, which GET serves.
        Api a;
        a.path = "/api/";
        refusal("PostToApiSlash", a, "Level-3, URL not /api");
        a = Api{};
        a.verb = "PUT";
        refusal("PutToApi", a, "Level-3, Neither GET or POST");
        a.verb = "HEAD";
        a.path = "/robots.txt";
        refusal("HeadRobots", a, "Level-3, Neither GET or POST");
    }

    // Static layer.
    const std::string robots = "User-agent: *\nDisallow: /\n";
    const std::string policy = "<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy SYSTEM "
                               "\"http://www.adobe.com/xml/dtds/cross-domain-policy.dtd\"><cross-domain-policy>"
                               "</cross-domain-policy>";
    get("Robots", "GET /robots.txt HTTP/1.1", Fixed(SendResponseAnswer(robots)), {}, 200, Length(26));
    get("RobotsWithQueryAndKeepAlive", "GET /robots.txt?x=1 HTTP/1.1", Fixed(SendResponseAnswer(robots)), {}, 200,
        Length(26), "Connection: Keep-Alive\r\n");
    get("CrossDomainPolicy", "GET /crossdomain.xml HTTP/1.0", Fixed(SendResponseAnswer(policy)), {}, 200,
        Length(static_cast<int>(policy.size())));
    get(
        "RootRedirect", "GET / HTTP/1.1",
        [] {
            // The redirect has no origin or allowed-headers lines, unlike the 200 and error
            // answers. The length 191 is written out, so a change to the 302 page has to be
            // followed here.
            return "HTTP/1.0 302 Moved Temporarily\r\nDate: <date>\r\nServer: Zavo\r\nAllow: GET, POST, HEAD\r\n"
                   "Location: https://app.ledgro.localhost:60343/help\r\nContent-Length: 191\r\nContent-Type: "
                   "text/html\r\n" +
                   kGuardLines + "\r\n" + Pages().GetErrorPage(302);
        },
        {}, 302, Length(191));
    // The two paths refused below get a 401 that names this rule. The three after them pass the
    // layer and end in a plain 404 without violation entries.
    const std::string level2 = "Level-2, Static Content Response Layer.";
    get("RefusedRobotsInCapitals", "GET /ROBOTS.TXT HTTP/1.1", Refusal(401, level2), ViolationTraces(level2), 401,
        RefusalLength(401, level2));
    get("RefusedFavicon", "GET /favicon.ico HTTP/1.1", Refusal(401, level2), ViolationTraces(level2), 401,
        RefusalLength(401, level2));
    get("NotFoundIndex", "GET /index.html HTTP/1.1", Refusal(404, ""), {}, 404, Length(365));
    get("NotFoundGif", "GET /zavo.gif HTTP/1.1", Refusal(404, ""), {}, 404, Length(365));
    get("NotFoundApi", "GET /api HTTP/1.1", Refusal(404, ""), {}, 404, Length(365));

    // A request line without a version gets the body alone.
    v.push_back({"VersionlessRobots",
                 Fixed("GET /robots.txt\r\n\r\n"),
                 "GET /robots.txt",
                 Fixed(robots),
                 {kLevel2Trace},
                 200,
                 Length(26)});
    // The entries are put together by hand because the get helper always sends a version and a
    // Host header. The answer is ErrorBody without a status line or headers, yet the log still
    // records 401 and the body's size.
    std::vector<std::string> refusedEntries{kLevel2Trace};
    for (auto& t : ViolationTraces(level2)) refusedEntries.push_back(t);
    v.push_back({"VersionlessRefusal", Fixed("GET /x\r\n\r\n"), "GET /x", [level2] { return ErrorBody(401, level2); },
                 refusedEntries, 401, RefusalLength(401, level2)});
    return v;
}

// The case's name becomes part of the test's name, so it must be unique in the table and free of
// spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Requests, GatewayE2E, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
