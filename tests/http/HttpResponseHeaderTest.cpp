/*
 * Checks the text that CHttpResponseHeader builds up line by line, and the HTTP date format. The
 * Add methods append to m_strHeader in call order, and GetText returns the result, closed by a
 * blank line unless m_bAddBlankLine is off.
 */
#include "http/HttpResponseHeader.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpResponseHeader, StatusLinesFromTheTableAndBareNumbersOtherwise)
{
    struct Case {
        int status;
        const char* line;
    };
    for (const Case& c : {Case{200, "HTTP/1.0 200 OK\r\n"}, Case{302, "HTTP/1.0 302 Moved Temporarily\r\n"},
                          Case{400, "HTTP/1.0 400 Bad Request\r\n"}, Case{401, "HTTP/1.0 401 Unauthorized\r\n"},
                          Case{404, "HTTP/1.0 404 Not Found\r\n"}, Case{500, "HTTP/1.0 500 Internal Server Error\r\n"},
                          Case{503, "HTTP/1.0 503 Service Unavailable\r\n"}, Case{418, "HTTP/1.0 418\r\n"}}) {
        // Each row needs a fresh header, as lines add up in m_strHeader. 418 is not in the table,
        // so its line has neither a reason phrase nor a trailing space.
        CHttpResponseHeader header;
        header.AddStatusCode(c.status);
        EXPECT_EQ(header.m_strHeader, c.line);
    }
}

TEST(HttpResponseHeader, FormatHttpDatePadsFields)
{
    SYSTEMTIME st;
    st.wYear = 1994;
    st.wMonth = 11;
    st.wDay = 6;
    // SYSTEMTIME counts weekdays from Sunday as 0. Day 6 and hour 8 must come out with two digits,
    // "06" and "08".
    st.wDayOfWeek = 0;
    st.wHour = 8;
    st.wMinute = 49;
    st.wSecond = 37;
    EXPECT_EQ(FormatHttpDate(st), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpResponseHeader, LinesInOrderWithTheClosingBlankLine)
{
    CHttpResponseHeader header;
    header.AddStatusCode(302);
    header.AddServer("Zavo");
    header.AddAllow(FALSE);
    header.AddAllow(TRUE);
    header.AddLocation("https://app.ledgro.test/help");
    header.AddKeepAlive();
    header.AddBasicChallenge("/api");
    // An empty token gives the bare scheme name, without a space after "NTLM".
    header.AddNTLMChallenge("");
    header.AddNTLMChallenge("TlRMTQ==");
    // AddLine takes the text with its own ending: the bare "\n" stays in the result, while the
    // other lines end in CR LF.
    header.AddLine("Access-Control-Allow-Headers: x\n");
    header.AddContentLength(191);
    header.AddContentType("text/html");
    header.AddNoSniff();
    header.AddContentSecurityPolicy("default-src 'none'");
    EXPECT_EQ(header.GetText(),
              "HTTP/1.0 302 Moved Temporarily\r\nServer: Zavo\r\nAllow: GET, POST, HEAD\r\n"
              "Allow: GET, POST, HEAD, DELETE\r\nLocation: https://app.ledgro.test/help\r\n"
              "Connection: Keep-Alive\r\nWWW-Authenticate: Basic realm=/api\r\nWWW-Authenticate: NTLM\r\n"
              "WWW-Authenticate: NTLM TlRMTQ==\r\nAccess-Control-Allow-Headers: x\nContent-Length: 191\r\n"
              "Content-Type: text/html\r\nX-Content-Type-Options: nosniff\r\n"
              "Content-Security-Policy: default-src 'none'\r\n\r\n");
    header.m_bAddBlankLine = FALSE;
    EXPECT_EQ(header.GetText(), header.m_strHeader);
}

}  // namespace
