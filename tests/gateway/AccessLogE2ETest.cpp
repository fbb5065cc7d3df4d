#include "gateway/AccessLog.h"

#include "tests/support/TestTls.h"
#include "tests/support/endpoint/InProcessEndpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A client that sends requests of 1 MiB must not add a MiB to the log with each of them.
TEST(AccessLogE2E, ARequestLineOfOneMebibyteLeavesOnlyItsFirstBytesInTheLog)
{
    InProcessEndpoint& endpoint = InProcessEndpoint::Start({});
    ASSERT_TRUE(endpoint.Serving());
    const std::string line = "GET /" + std::string(1024 * 1024 - 100, 'a') + " HTTP/1.0";
    const std::size_t before = ReadWholeFile(endpoint.LogPath()).size();

    std::string answer;
    ASSERT_TRUE(testtls::Exchange(60342, line + "\r\n\r\n", answer, 10000));
    EXPECT_EQ(answer.rfind("HTTP/1.0 ", 0), 0u) << answer.substr(0, 80);

    const std::string added = ReadWholeFile(endpoint.LogPath()).substr(before);
    EXPECT_LT(added.size(), 4096u);
    const std::string kept =
        "\"" + line.substr(0, 2048) + "...[cut " + std::to_string(line.size() - 2048) + " bytes]\" ";
    EXPECT_NE(added.find(kept), std::string::npos) << added.substr(0, 300);
}

}  // namespace
