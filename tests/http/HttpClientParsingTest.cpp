/*
 * Checks that ParseRequest calls its steps through the virtual overrides, and that Basic
 * credentials are taken according to the server's settings. Each test assigns a raw request to
 * m_Request and parses it in memory; the server object is never started.
 */
#include "http/HttpClient.h"

#include "http/Base64.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A handler that overrides steps of the parse: every parse of its record must go through them.
class CRecordingClient : public CHttpClient {
public:
    BOOL ParseRequestLine(const std::string& strLine) override
    {
        // Recorded before the base call, so the list shows the order in which the steps are
        // entered.
        steps.push_back("line " + strLine);
        return CHttpClient::ParseRequestLine(strLine);
    }
    BOOL ParseAuthorization(const std::string& strValue) override
    {
        steps.push_back("authorization " + strValue);
        return FALSE;
    }
    char* FindLineEnd(char* pPosition) override
    {
        steps.push_back("line end");
        return CHttpClient::FindLineEnd(pPosition);
    }
    std::vector<std::string> steps;
};

TEST(HttpClientParsing, ParseRequestReachesEveryStepThroughTheHandler)
{
    CRecordingClient client;
    client.m_Request.AssignRawRequest("GET /x HTTP/1.0\r\nAuthorization: Basic abc\r\nHost: a\r\n\r\n");
    // The override refuses the Authorization line, which ends the parse there.
    EXPECT_FALSE(client.ParseRequest());
    EXPECT_EQ(client.steps, (std::vector<std::string>{"line GET /x HTTP/1.0", "line end", "authorization Basic abc"}));
    EXPECT_EQ(client.m_Request.m_strURL, "/x");
    // Host stands after the refused Authorization line and is not stored, while the URL was
    // already set from the request line.
    EXPECT_EQ(client.m_Request.m_mapHeaders.count("HOST"), 0u);
}

TEST(HttpClientParsing, CredentialsFollowTheServersSettings)
{
    // BASE64_NO_CRLF keeps line breaks out of the value; a CR LF inside it would end the header
    // line early.
    const std::string raw =
        "GET / HTTP/1.0\r\nAuthorization: Basic " + EncodeBase64("u:p", BASE64_NO_CRLF) + "\r\n\r\n";
    // Without a server no credentials are read.
    CHttpClient detached;
    detached.m_Request.AssignRawRequest(raw);
    EXPECT_TRUE(detached.ParseRequest());
    EXPECT_EQ(detached.m_Request.m_nAuthMethod, AUTH_NONE);

    // Settings, server and client are declared in this order, so each outlives the object that
    // points to it.
    CHttpServerSetting settings;
    settings.m_bAllowBasic = TRUE;
    CHttpServer server;
    server.m_pSettings = &settings;
    CHttpClient client;
    client.m_pServer = &server;
    client.m_Request.AssignRawRequest(raw);
    EXPECT_TRUE(client.ParseRequest());
    EXPECT_EQ(client.m_Request.m_nAuthMethod, AUTH_BASIC);
    EXPECT_EQ(client.m_Request.m_strUserName, "u");
}

}  // namespace
