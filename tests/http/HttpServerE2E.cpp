/*
 * Runs a TLS server on loopback and checks what a client receives and what the action log gains. A
 * typical test adjusts m_settings, starts the server, takes a LogCursor, connects and reads until
 * the server closes. The log is read after StopServer, when the entries of the connections are
 * complete. Tests for the messages of a failed start take the cursor before Start instead, because
 * those entries arise during the start itself.
 */
#include "http/HttpServer.h"

#include "http/HttpClient.h"
#include "http/HttpServerSetting.h"
#include "net/HttpSocket.h"
#include "tests/http/HttpE2ESupport.h"

#include <gtest/gtest.h>

namespace {

// Runs during static initialization, before the tests, and hands the object to GoogleTest, which
// deletes it. Its SetUp makes the temporary folder, the log and the PEM files the tests rely on.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new e2e::Environment());

const char kHelpPage[] = "https://app.ledgro.test/help";

// The plain handler with one gateway-like rule, so that the redirect answer can be reached.
class RedirectingClient : public CHttpClient {
public:
    bool ValidationLevel2() override
    {
        if (m_Request.m_strURL == "/") {
            m_bResponseKeepAlive = FALSE;
            SendRedirect(kHelpPage);
            // False ends the handling here, since the redirect already is the whole answer; other
            // URLs return true and go on as in the plain handler.
            return false;
        }
        return true;
    }
};

class HttpServerE2E : public e2e::ServerTest {
protected:
    void SetUp() override { e2e::UseSystemValues(m_settings, RuntimeClassOf<RedirectingClient, CThreadPoolClient>()); }
};

// The expected body comes from GetErrorPage itself, so the answer tests check the headers and the
// transfer, while PagesHaveTheirExactLengths pins the size and ending of three pages.
std::string Page(int nStatus)
{
    CHttpServer server;
    return server.GetErrorPage(nStatus);
}

// Describes an answer after MaskDate. strExtra goes between Allow and Content-Length and must
// bring its own CR LF. Content-Length follows from the body, so the 302 page yields 191.
std::string Answer(const char* pszStatusLine, const std::string& strBody, const std::string& strExtra = "")
{
    return std::string(pszStatusLine) + "\r\nDate: <date>\r\nServer: Zavo\r\nAllow: GET, POST, HEAD\r\n" + strExtra +
           "Content-Length: " + std::to_string(strBody.size()) +
           "\r\nContent-Type: text/html\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'; sandbox\r\n\r\n" +
           strBody;
}

struct AnswerCase {
    const char* name;
    std::string request;
    std::string expected;
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from HttpServerE2E.
class HttpAnswersE2E : public HttpServerE2E, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(HttpAnswersE2E, AnswersByteForByte)
{
    StartServer();
    e2e::TlsClient client;
    ASSERT_TRUE(client.HandshakeDone());
    // Exchange collects everything up to the close, so surplus bytes after the body would fail the
    // comparison too.
    EXPECT_EQ(e2e::MaskDate(client.Exchange(GetParam().request)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpAnswersE2E,
    ::testing::Values(
        AnswerCase{"NoVerb", " /api HTTP/1.0\r\n\r\n", Answer("HTTP/1.0 400 Bad Request", Page(400))},
        AnswerCase{"NoTarget", "GET\r\n\r\n", Answer("HTTP/1.0 400 Bad Request", Page(400))},
        AnswerCase{"BadVersionToken", "GET / HTTX/1.0\r\n\r\n", Answer("HTTP/1.0 400 Bad Request", Page(400))},
        // A request line without a version gets the body alone, as HTTP/0.9 knows no headers.
        AnswerCase{"VersionLessPost", "POST /api\r\n\r\n", Page(400)},
        AnswerCase{"BasicWithoutColon", "GET / HTTP/1.0\r\nAuthorization: Basic dXNlcnBhc3M=\r\n\r\n",
                   Answer("HTTP/1.0 400 Bad Request", Page(400))},
        AnswerCase{"Get", "GET /index.html HTTP/1.1\r\nHost: local.ledgro.test\r\n\r\n",
                   Answer("HTTP/1.0 404 Not Found", Page(404))},
        AnswerCase{"KeepAliveIsNotKept", "GET /api HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n",
                   Answer("HTTP/1.0 404 Not Found", Page(404))},
        AnswerCase{"BasicPairIsServed", "GET /zavo.gif HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n",
                   Answer("HTTP/1.0 404 Not Found", Page(404))},
        AnswerCase{"OtherVerb", "POST /api HTTP/1.0\r\nContent-Length: 5\r\n\r\nab=cd",
                   Answer("HTTP/1.0 401 Unauthorized", Page(401))},
        AnswerCase{
            "Redirect", "GET / HTTP/1.0\r\n\r\n",
            Answer("HTTP/1.0 302 Moved Temporarily", Page(302), std::string("Location: ") + kHelpPage + "\r\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpServerE2E, PagesHaveTheirExactLengths)
{
    EXPECT_EQ(Page(302).size(), 191u);
    EXPECT_EQ(Page(401).size(), 288u);
    EXPECT_EQ(Page(404).size(), 365u);
    EXPECT_TRUE(Page(302).ends_with("</html>\r\n"));
    EXPECT_TRUE(Page(401).ends_with("</html>"));
    EXPECT_TRUE(Page(404).ends_with("</html>"));
}

TEST_F(HttpServerE2E, WrongPasswordOnlyAddsTheLogonFailure)
{
    StartServer();
    e2e::LogCursor log;
    e2e::TlsClient client;
    std::string strAnswer = client.Exchange("GET /api HTTP/1.0\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
    // A failed logon does not change the answer: it is the same 404 that a GET without credentials
    // gets, and the failure shows in the log.
    EXPECT_EQ(e2e::MaskDate(strAnswer), Answer("HTTP/1.0 404 Not Found", Page(404)));
    StopServer();
    std::string strLog = log.Text();
    EXPECT_NE(
        strLog.find("***Error: CHttpClient::HandleClient, Failed to logon using user name: user, GetLastError:120"),
        std::string::npos)
        << strLog;
    // The password ("secret") never reaches the log.
    EXPECT_EQ(strLog.find("secret"), std::string::npos);
}

TEST_F(HttpServerE2E, SilentClientIsDroppedAfterTheHandshakeTimeWithoutAnEntry)
{
    StartServer();
    e2e::LogCursor log;
    e2e::TcpClient client;
    ASSERT_TRUE(client.IsConnected());
    // The listener holds it (it never reaches a worker) and closes it.
    EXPECT_EQ(client.ReadUntilClosed(), "");
    StopServer();
    EXPECT_EQ(log.Text(), "");
}

TEST_F(HttpServerE2E, ClientThatIsNotTlsFailsTheHandshakeWithOpenSslLines)
{
    StartServer();
    e2e::LogCursor log;
    e2e::TcpClient client;
    ASSERT_TRUE(client.IsConnected());
    std::string strPlain = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(sys::Send(client.m_s, strPlain.data(), static_cast<int>(strPlain.size()), 0),
              static_cast<int>(strPlain.size()));
    std::string strReply = client.ReadUntilClosed();
    // A TLS server may send an alert before it closes, so the reply need not be empty; it just
    // must not be an HTTP answer.
    EXPECT_EQ(strReply.find("HTTP/1.0"), std::string::npos);
    StopServer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].starts_with("***Error: CHttpClient::DoSSLNegotiation, Failed to perform SSL handshake, SSL_accept:"));
    EXPECT_TRUE(lines[1].starts_with("***Error: error:")) << lines[1];
}

TEST_F(HttpServerE2E, SilentClientAfterTheHandshakeIsDroppedAfterTheIdleTime)
{
    StartServer();
    e2e::LogCursor log;
    e2e::TlsClient client;
    ASSERT_TRUE(client.HandshakeDone());
    // The handshake is done, so the limit that applies now is m_dwIdleTimeout, also 400 ms.
    EXPECT_EQ(client.ReadAll(), "");
    StopServer();
    EXPECT_EQ(log.Text(), "");
}

TEST_F(HttpServerE2E, RequestPastTheSizeLimitIsDroppedWithOneErrorEntry)
{
    StartServer();
    e2e::LogCursor log;
    e2e::TlsClient client;
    ASSERT_TRUE(client.HandshakeDone());
    // 1100 * 1024 is 1126400, above the limit of 1048576 that the log entry names.
    const std::size_t nBody = 1100 * 1024;
    std::string strRequest = "POST /api HTTP/1.0\r\nContent-Length: " + std::to_string(nBody) + "\r\n\r\n";
    strRequest.append(nBody, 'a');
    // The server stops reading once the limit is passed, so the send may fail part way.
    client.Send(strRequest);
    std::string strReply = client.ReadAll();
    EXPECT_EQ(strReply.find("HTTP/1.0"), std::string::npos);
    StopServer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_EQ(lines[0],
              "***Error: CHttpClient::HandleClient, Request is larger than 1048576 bytes, connection dropped");
}

TEST_F(HttpServerE2E, MismatchedKeyGivesTheMismatchMessageAndOpenSslLines)
{
    m_settings.m_strCertificateFile = e2e::Environment::MismatchedPem();
    e2e::LogCursor log;
    EXPECT_FALSE(m_server.Start(&m_settings));
    StopServer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u) << log.Text();
    EXPECT_EQ(lines[0],
              "***Error: CHttpServer::ListenSocketFunction, Private key does not match the certificate public key");
    // The number of OpenSSL lines is left open, but nothing else may follow the server's own
    // message.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("***Error: error:")) << lines[i];
    }
}

TEST_F(HttpServerE2E, MissingCertificateGivesTheCertificateMessageAndOpenSslLines)
{
    // The environment's SetUp writes the other two PEM files but not this one, so the path leads
    // to no file.
    m_settings.m_strCertificateFile = e2e::Environment::MissingPem();
    e2e::LogCursor log;
    EXPECT_FALSE(m_server.Start(&m_settings));
    StopServer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u) << log.Text();
    EXPECT_EQ(lines[0], "***Error: CHttpServer::ListenSocketFunction, Failed to load up server certificate");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("***Error: error:")) << lines[i];
    }
}

TEST_F(HttpServerE2E, StopOnAFailedServerReturnsAtOnceAndWaitReports)
{
    m_settings.m_strCertificateFile = e2e::Environment::MissingPem();
    ASSERT_FALSE(m_server.Start(&m_settings));
    EXPECT_TRUE(m_server.Stop());
    // Taken after the failed start and Stop, so the text holds the entry of Wait alone. Text()
    // ends each line with "\n", hence the one in the expected string.
    e2e::LogCursor log;
    EXPECT_FALSE(m_server.Wait());
    EXPECT_EQ(log.Text(), "***Error: CHttpServer::Wait, HTTP server is not running, so no need to wait\n");
}

}  // namespace
