/*
 * Checks the text functions of the access log against exact expected strings: the zone offset, the
 * whole log line, and the short name under which a refusal is counted. The line tests share one
 * fixed local time, so no result depends on the machine's clock or zone. Text that comes from the
 * client gets the closest look, since it must neither break the line format nor fill the log.
 */
#include "gateway/AccessLog.h"

#include "gateway/GatewayTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bias is the number of minutes to add to local time to get UTC, so the printed sign is the
// opposite one: 210 is 3 h 30 min behind and gives "-0330", while -345 gives "+0545".
TEST(AccessLog, TimeZoneOffsets)
{
    struct Case {
        LONG bias;
        const char* offset;
    };
    const std::vector<Case> cases{
        {-330, "+0530"}, {210, "-0330"},  {0, "+0000"},    {-120, "+0200"}, {-60, "+0100"},
        {300, "-0500"},  {-345, "+0545"}, {-840, "+1400"}, {720, "-1200"},  {30, "-0030"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimeZoneOffset(c.bias), c.offset) << c.bias;
    }
}

LocalTimeAndZone CentralEuropeanSummer()
{
    LocalTimeAndZone t;
    t.nYear = 2013;
    t.nMonth = 4;
    t.nDay = 2;
    t.nHour = 17;
    t.nMinute = 5;
    t.nSecond = 9;
    // With bDaylight set both biases add up: -60 and -60 make -120, printed as "+0200". Clearing
    // the flag leaves -60, or "+0100", although lDaylightBias keeps its value.
    t.lBias = -60;
    t.lDaylightBias = -60;
    t.bDaylight = true;
    return t;
}

TEST(AccessLog, CommonLogFormatLine)
{
    EXPECT_EQ(FormatAccessLogEntry("127.0.0.1", "", CentralEuropeanSummer(), "POST /api HTTP/1.1", 200, 24),
              "127.0.0.1 - - [02/Apr/2013:17:05:09 +0200] \"POST /api HTTP/1.1\" 200 24");
    LocalTimeAndZone winter = CentralEuropeanSummer();
    winter.bDaylight = false;
    winter.nMonth = 12;
    EXPECT_EQ(FormatAccessLogEntry("::1", "alice", winter, "GET /robots.txt?x=%41 HTTP/1.0", 401, 0),
              "::1 - alice [02/Dec/2013:17:05:09 +0100] \"GET /robots.txt?x=%41 HTTP/1.0\" 401 0");
}

TEST(AccessLog, ClientTextCannotStartAnotherLogLine)
{
    // One entry must stay one line: the line feed in the user name comes out as "?", and the
    // carriage return in the request must be gone too.
    const std::string line =
        FormatAccessLogEntry("127.0.0.1", "bob\nforged", CentralEuropeanSummer(), "GET /\rX HTTP/1.0", 401, 1);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_NE(line.find("bob?forged"), std::string::npos);
}

TEST(AccessLog, LongClientTextKeepsOnlyItsFirstBytes)
{
    const std::string user(5000, 'u');
    const std::string request = "GET /" + std::string(100000, 'p') + " HTTP/1.0";
    // User and request are cut separately, each after 2048 bytes: 5000 - 2048 = 2952 for the user,
    // and the request of 5 + 100000 + 9 = 100014 bytes loses 97966.
    EXPECT_EQ(FormatAccessLogEntry("127.0.0.1", user, CentralEuropeanSummer(), request, 401, 0),
              "127.0.0.1 - " + user.substr(0, 2048) + "...[cut 2952 bytes] [02/Apr/2013:17:05:09 +0200] \"" +
                  request.substr(0, 2048) + "...[cut " + std::to_string(request.size() - 2048) + " bytes]\" 401 0");
}

}  // namespace

// Each rule's violations are counted under its short name; a rule the table does not know is
// counted by its own text, kept short; no rule named: the status.
TEST(AccessLog, RefusalKinds)
{
    // 44 bytes of text and 100 of filler make 144, so the expected kind keeps 64 and says that 80
    // were cut.
    const std::string unknown = "Level-1 Firewall Checks, a rule added later " + std::string(100, 'r');
    struct Case {
        const char* name;
        int status;
        std::string violation;
        std::string kind;
    };
    const std::vector<Case> cases{
        {"host", 401, "Level-1 Firewall Checks, HOST name should be 'local.ledgro.localhost'", "Host"},
        {"no referer", 401, GatewayText::kLevel1NoReferer, "Referer"},
        {"referer", 401, "Level-1 Firewall Checks, HTTP REFERER should be *.ledgro.localhost OR ledgro.localhost",
         "Referer"},
        {"own origin", 401, GatewayText::kLevel1OwnOrigin, "own origin"},
        {"navigation", 401, GatewayText::kLevel1Navigation, "navigation"},
        {"foreign origin", 401, "Level-1 Firewall Checks, HTTP ORIGIN should be https://app.ledgro.localhost:60343",
         "Origin"},
        {"no cookie", 401, GatewayText::kCookieNotFound, "token"},
        {"no token cookie", 401, GatewayText::kTokenCookieNotFound, "token"},
        {"token not matching", 401, GatewayText::kTokenNotMatching, "token"},
        {"token expired", 401, GatewayText::kTokenExpired, "token"},
        {"static layer", 401, GatewayText::kLevel2Refused, "path"},
        {"not /api", 401, GatewayText::kLevel3NotApi, "path"},
        {"verb", 401, GatewayText::kLevel3Verb, "method"},
        {"a rule the table does not know", 401, unknown,
         unknown.substr(0, 64) + "...[cut " + std::to_string(unknown.size() - 64) + " bytes]"},
        {"malformed", 400, "", "400"},
        {"not found", 404, "", "404"},
        {"no refusal: a server error", 500, "", ""},
        {"no refusal: an answer", 200, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalKind(c.status, c.violation), c.kind) << c.name;
    }
}
