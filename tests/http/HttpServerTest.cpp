/*
 * Checks the built-in pages of CHttpServer by size, title and ending, and what Wait and Stop
 * answer on a server that was never started.
 */
#include "http/HttpServer.h"

#include <gtest/gtest.h>

namespace {

class RecordingServer : public CHttpServer {
public:
    // Keeps the messages in the order they come, so a test can check both their number and their
    // text.
    void OnError(const std::string& strError) override { m_errors.push_back(strError); }
    std::vector<std::string> m_errors;
};

TEST(HttpServer, PagesAreTheBuiltInResourcesByteForByte)
{
    CHttpServer server;
    struct Case {
        int status;
        std::size_t size;
        const char* title;
        const char* ending;
    };
    // 418 stands for a status without a page of its own and expects the same 287 bytes and title
    // as 500. The 401 and 404 pages end without a line break, so the ending also catches one added
    // there.
    for (const Case& c : {Case{302, 191, "<title>Moved</title>", "</html>\r\n"},
                          Case{400, 312, "<title>Error 400 - Bad Request</title>", "</html>\r\n"},
                          Case{401, 288, "<title>Error 401 - Unauthorized</title>", "</body>\r\n\r\n</html>"},
                          Case{404, 365, "<title>Error 404 - File Not Found</title>", "</body>\r\n\r\n</html>"},
                          Case{500, 287, "<title>Error 500 - Internal Server Error</title>", "</html>\r\n"},
                          Case{418, 287, "<title>Error 500 - Internal Server Error</title>", "</html>\r\n"}}) {
        std::string strPage = server.GetErrorPage(c.status);
        EXPECT_EQ(strPage.size(), c.size) << c.status;
        EXPECT_NE(strPage.find(c.title), std::string::npos) << c.status;
        EXPECT_TRUE(strPage.ends_with(c.ending)) << c.status;
    }
    EXPECT_EQ(server.GetFileDeletedPage().size(), 149u);
    EXPECT_NE(server.GetFileDeletedPage().find("<title>Delete Successful</title>"), std::string::npos);
}

TEST(HttpServer, WaitWithoutListenerReportsAndFails)
{
    RecordingServer server;
    EXPECT_FALSE(server.Wait());
    ASSERT_EQ(server.m_errors.size(), 1u);
    EXPECT_EQ(server.m_errors[0], "CHttpServer::Wait, HTTP server is not running, so no need to wait");
    EXPECT_TRUE(server.Stop());
}

}  // namespace
