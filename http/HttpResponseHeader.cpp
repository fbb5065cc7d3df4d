/*
 * Builds the header block of an HTTP/1.0 response as text and sends it. The Add methods append to
 * one string, so the lines stand in the order of the calls and the status line has to be added
 * first. Nothing is replaced or checked for repeats: adding a line twice sends it twice. GetText
 * closes the block with the blank line when that is enabled, and Send passes the result to the
 * connection in one call.
 */
#include "http/HttpResponseHeader.h"

#include "net/HttpSocket.h"
#include "net/ClientIO.h"

#include <cstdio>

namespace {

struct StatusLine {
    int nStatus;
    const char* pszLine;
};

// Each entry carries its own line ending, because AddStatusCode appends the text unchanged.
const StatusLine kStatusLines[] = {
    {200, "HTTP/1.0 200 OK\r\n"},
    {201, "HTTP/1.0 201 Created\r\n"},
    {202, "HTTP/1.0 202 Accepted\r\n"},
    {204, "HTTP/1.0 204 No Content\r\n"},
    {300, "HTTP/1.0 300 Multiple Choices\r\n"},
    {301, "HTTP/1.0 301 Moved Permanently\r\n"},
    {302, "HTTP/1.0 302 Moved Temporarily\r\n"},
    {304, "HTTP/1.0 304 Not Modified\r\n"},
    {400, "HTTP/1.0 400 Bad Request\r\n"},
    {401, "HTTP/1.0 401 Unauthorized\r\n"},
    {403, "HTTP/1.0 403 Forbidden\r\n"},
    {404, "HTTP/1.0 404 Not Found\r\n"},
    {500, "HTTP/1.0 500 Internal Server Error\r\n"},
    {501, "HTTP/1.0 501 Not Implemented\r\n"},
    {502, "HTTP/1.0 502 Bad Gateway\r\n"},
    {503, "HTTP/1.0 503 Service Unavailable\r\n"},
};

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Expects st in UTC, since GMT is written whatever the fields hold. Days count from 0 for Sunday
// but months from 1, hence the shift by one: wMonth 1 reads entry 0, "Jan".
std::string FormatHttpDate(const SYSTEMTIME& st)
{
    // Out-of-range fields must not index past the name tables.
    const char* pszDay = st.wDayOfWeek < 7 ? kDayNames[st.wDayOfWeek] : "";
    const char* pszMonth = (st.wMonth >= 1 && st.wMonth <= 12) ? kMonthNames[st.wMonth - 1] : "";
    char buffer[64];
    int n = std::snprintf(buffer, sizeof(buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", pszDay, st.wDay, pszMonth,
                          st.wYear, st.wHour, st.wMinute, st.wSecond);
    // With 16-bit fields the longest text is 42 characters, so n stays below the buffer size and
    // is the true length; a formatting error gives an empty string.
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void CHttpResponseHeader::AddStatusCode(int nStatus)
{
    for (const StatusLine& line : kStatusLines) {
        if (line.nStatus == nStatus) {
            m_strHeader += line.pszLine;
            return;
        }
    }
    // A status missing from the table still gets a valid line start, without a reason phrase: 418
    // becomes "HTTP/1.0 418".
    m_strHeader += "HTTP/1.0 " + std::to_string(nStatus) + "\r\n";
}

// strStatus must hold both the number and the phrase, as in "200 OK".
void CHttpResponseHeader::AddStatus(const std::string& strStatus)
{
    m_strHeader += "HTTP/1.0 " + strStatus + "\r\n";
}

void CHttpResponseHeader::AddContentLength(int nLength)
{
    m_strHeader += "Content-Length: " + std::to_string(nLength) + "\r\n";
}

void CHttpResponseHeader::AddContentType(const std::string& strType)
{
    m_strHeader += "Content-Type: " + strType + "\r\n";
}

void CHttpResponseHeader::AddDate(const SYSTEMTIME& st)
{
    m_strHeader += "Date: " + FormatHttpDate(st) + "\r\n";
}

void CHttpResponseHeader::AddLastModified(const SYSTEMTIME& st)
{
    m_strHeader += "Last-Modified: " + FormatHttpDate(st) + "\r\n";
}

void CHttpResponseHeader::AddExpires(const SYSTEMTIME& st)
{
    m_strHeader += "Expires: " + FormatHttpDate(st) + "\r\n";
}

void CHttpResponseHeader::AddAllow(BOOL bAllowDelete)
{
    m_strHeader += bAllowDelete ? "Allow: GET, POST, HEAD, DELETE\r\n" : "Allow: GET, POST, HEAD\r\n";
}

void CHttpResponseHeader::AddKeepAlive()
{
    m_strHeader += "Connection: Keep-Alive\r\n";
}

void CHttpResponseHeader::AddBasicChallenge(const std::string& strRealm)
{
    m_strHeader += "WWW-Authenticate: Basic realm=" + strRealm + "\r\n";
}

// An empty token makes the opening offer of the scheme; otherwise the token continues a handshake
// already under way.
void CHttpResponseHeader::AddNTLMChallenge(const std::string& strToken)
{
    m_strHeader +=
        strToken.empty() ? std::string("WWW-Authenticate: NTLM\r\n") : "WWW-Authenticate: NTLM " + strToken + "\r\n";
}

void CHttpResponseHeader::AddLocation(const std::string& strAddress)
{
    m_strHeader += "Location: " + strAddress + "\r\n";
}

void CHttpResponseHeader::AddServer(const std::string& strName)
{
    m_strHeader += "Server: " + strName + "\r\n";
}

void CHttpResponseHeader::AddNoSniff()
{
    m_strHeader += "X-Content-Type-Options: nosniff\r\n";
}

void CHttpResponseHeader::AddContentSecurityPolicy(const std::string& strPolicy)
{
    m_strHeader += "Content-Security-Policy: " + strPolicy + "\r\n";
}

// Unlike the other methods this adds no line ending, so strText must bring its own or the next
// line runs into it. An empty text adds nothing.
void CHttpResponseHeader::AddLine(const std::string& strText)
{
    m_strHeader += strText;
}

// The blank line goes into the returned copy only, so the text can be fetched repeatedly and lines
// can still be added afterwards.
std::string CHttpResponseHeader::GetText() const
{
    return m_bAddBlankLine ? m_strHeader + "\r\n" : m_strHeader;
}

// Turns the send exception into FALSE and frees it; the error code it carried does not reach the
// caller.
BOOL CHttpResponseHeader::Send(CHttpSocket& socket, DWORD dwTimeout, CSSLConnection& connection) const
{
    const std::string strText = GetText();
    try {
        SendClientData(strText.data(), static_cast<DWORD>(strText.size()), dwTimeout, socket, connection);
    } catch (CNetSocketException* pEx) {
        pEx->Delete();
        return FALSE;
    }
    return TRUE;
}
