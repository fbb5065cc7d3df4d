#include "gateway/ZavoHttpClient.h"

#include "http/Base64.h"
#include "tests/support/TestTls.h"
#include "tests/support/endpoint/InProcessEndpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A client that sends requests of 1 MiB must not add a MiB to the log with each of them: each
// client text in its log lines keeps its first 2048 bytes and says how many it lost.
struct LogCase {
    const char* name;
    std::string request;
    std::vector<std::string> kept;  // texts the log gained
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
        {"RequestLine", line + "\r\n\r\n", {"\"" + Cut(line) + "\" "}},
        {"BasicUserName",
         "GET / HTTP/1.0\r\nAuthorization: Basic " + basic + "\r\n\r\n",
         {"Failed to logon using user name: " + Cut(user) + ", GetLastError:", " - " + Cut(user) + " ["}},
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
}

INSTANTIATE_TEST_SUITE_P(Requests, ZavoHttpClientLogE2E, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
