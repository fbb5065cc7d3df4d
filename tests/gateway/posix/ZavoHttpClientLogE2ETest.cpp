#include "gateway/ZavoHttpClient.h"

#include "http/Base64.h"
#include "tests/support/TestTls.h"
#include "tests/support/endpoint/InProcessEndpoint.h"

#include "app/WebServer.h"
#include "app/ZavoHttpServer.h"
#include "http/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

// A client that sends requests of 1 MiB must not add a MiB to the log with each of them: each
// client text in its log lines keeps its first 2048 bytes and says how many it lost.
struct LogCase {
    const char* name;
    std::string request;
    std::vector<std::string> kept;  // texts the log gained
    std::string once;  // a text the log gained once, not in two lines
};

std::string Cut(const std::string& text)
{
    return text.substr(0, 2048) + "...[cut " + std::to_string(text.size() - 2048) + " bytes]";
}

std::vector<LogCase> Cases()
{
    const std::string line = "GET /" + std::string(1024 * 1024 - 100, 'a') + " HTTP/1.0";
    const std::string user(700 * 1024, 'u');
    const std::string basic = EncodeBase64(user + ":secret", BASE64_NO_CRLF);
    return {
        {"RequestLine", line + "\r\n\r\n", {"\"" + Cut(line) + "\" "}, Cut(line)},
        {"BasicUserName",
         "GET / HTTP/1.0\r\nAuthorization: Basic " + basic + "\r\n\r\n",
         // The access line carries the name cut once; the error line of the same request its start.
         {"Failed to logon using user name: " + user.substr(0, 64) + "...[cut " + std::to_string(user.size() - 64) +
              " bytes], GetLastError:",
          " - " + Cut(user) + " ["},
         Cut(user)},
    };
}

class ZavoHttpClientLogE2E : public ::testing::TestWithParam<LogCase> { };

TEST_P(ZavoHttpClientLogE2E, ClientTextOfAMebibyteLeavesOnlyItsFirstBytesInTheLog)
{
    // The process's one endpoint; these requests need no module.
    InProcessEndpoint& endpoint = InProcessEndpoint::Start({});
    ASSERT_TRUE(endpoint.Serving());
    const std::size_t before = ReadWholeFile(endpoint.LogPath()).size();

    std::string answer;
    ASSERT_TRUE(testtls::Exchange(60342, GetParam().request, answer, 10000));
    EXPECT_EQ(answer.rfind("HTTP/1.0 ", 0), 0u) << answer.substr(0, 80);

    const std::string added = ReadWholeFile(endpoint.LogPath()).substr(before);
    EXPECT_LT(added.size(), 8192u);
    for (const std::string& text : GetParam().kept) {
        EXPECT_NE(added.find(text), std::string::npos) << text.substr(0, 60) << "\n" << added.substr(0, 300);
    }
    const std::size_t nFirst = added.find(GetParam().once);
    ASSERT_NE(nFirst, std::string::npos);
    EXPECT_EQ(added.find(GetParam().once, nFirst + 1), std::string::npos) << "cut twice";
}

INSTANTIATE_TEST_SUITE_P(Requests, ZavoHttpClientLogE2E, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// A flood of refused requests leaves a few a second in full and entries that count the rest by
// kind; an accepted request among them is always logged in full.
TEST(ZavoHttpClientRefusalLogE2E, AFloodLeavesAFewRefusalsInFullAndCountsTheRestWhileAcceptedOnesAreAllLogged)
{
    InProcessEndpoint& endpoint = InProcessEndpoint::Start({});
    ASSERT_TRUE(endpoint.Serving());
    if (endpoint.External()) {
        GTEST_SKIP() << "the limit is set in this process";
    }
    constexpr unsigned kPerSecond = 2;
    g_pWebServer->m_RefusalLog.SetPerWindow(kPerSecond);
    const std::size_t before = ReadWholeFile(endpoint.LogPath()).size();
    const std::string refused = "POST /api HTTP/1.1\r\nHost: local.ledgro.localhost:60342\r\n"
                                "Referer: https://elsewhere.example/page\r\nContent-Length: 0\r\n\r\n";
    const std::string accepted = endpoint.ApiRequest("zavo", "ping");
    constexpr int kRefused = 40;
    int nAccepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefused; ++i) {
        std::string answer;
        ASSERT_TRUE(testtls::Exchange(60342, refused, answer, 10000));
        EXPECT_EQ(answer.rfind("HTTP/1.0 401 ", 0), 0u) << answer.substr(0, 80);
        if (i == kRefused / 2) {
            std::string pong;
            ASSERT_TRUE(testtls::Exchange(60342, accepted, pong, 10000));
            EXPECT_EQ(pong.rfind("HTTP/1.0 200 ", 0), 0u) << pong.substr(0, 80);
            ++nAccepted;
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // Refusals in full (their access lines) and those the count entries name, each "N ... (Referer: N)".
    auto tally = [](const std::string& text, unsigned long& nCounted) {
        nCounted = 0;
        const std::regex countLine(R"(: (\d+) further refused requests were not logged \(Referer: (\d+)\)\n)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), countLine); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1], (*it)[2]);
            nCounted += std::stoul((*it)[1]);
        }
        return Count(text, "\"POST /api HTTP/1.1\" 401 ");
    };
    // The count of the last window comes with the first entry after it: pings until it is there.
    std::string added;
    std::size_t nInFull = 0;
    unsigned long nCounted = 0;
    for (const auto waitStart = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(5);) {
        std::string answer;
        ASSERT_TRUE(testtls::Exchange(60342, accepted, answer, 10000));
        ++nAccepted;
        added = ReadWholeFile(endpoint.LogPath()).substr(before);
        nInFull = tally(added, nCounted);
        if (nInFull + nCounted == static_cast<std::size_t>(kRefused)) {
            break;
        }
    }
    g_pWebServer->m_RefusalLog.SetPerWindow(kUnlimitedRefusalLog);

    EXPECT_EQ(Count(added, "\"POST /api HTTP/1.1\" 200 "), static_cast<std::size_t>(nAccepted));
    EXPECT_GE(nInFull, kPerSecond);
    EXPECT_LE(nInFull, kPerSecond * (seconds.count() + 2));
    EXPECT_GT(nCounted, 0u);
    // A refusal in full is all of its entries; one held back leaves none.
    EXPECT_EQ(Count(added, "[vindle] Violations detected..."), nInFull);
    EXPECT_EQ(Count(added, "[vindle] Level-1 Firewall Checks, HTTP REFERER should be"), nInFull);
    EXPECT_EQ(nInFull + nCounted, static_cast<std::size_t>(kRefused)) << added.substr(0, 2000);
}

}  // namespace
