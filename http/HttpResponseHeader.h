#pragma once
// Builds the header block of one answer, line by line, in the order the lines are added.
#include "platform/SystemTime.h"
#include "platform/Types.h"

#include <string>

class CHttpSocket;
class CSSLConnection;

// "Sun, 06 Nov 1994 08:49:37 GMT" for a UTC time.
std::string FormatHttpDate(const SYSTEMTIME& st);

class CHttpResponseHeader {
public:
    void AddStatusCode(int nStatus);
    void AddStatus(const std::string& strStatus);
    void AddContentLength(int nLength);
    void AddContentType(const std::string& strType);
    void AddDate(const SYSTEMTIME& st);
    void AddLastModified(const SYSTEMTIME& st);
    void AddExpires(const SYSTEMTIME& st);
    void AddAllow(BOOL bAllowDelete);
    void AddKeepAlive();
    void AddBasicChallenge(const std::string& strRealm);
    void AddNTLMChallenge(const std::string& strToken);
    void AddLocation(const std::string& strAddress);
    void AddServer(const std::string& strName);
    // "X-Content-Type-Options: nosniff": the browser keeps to the type the answer names.
    void AddNoSniff();
    void AddContentSecurityPolicy(const std::string& strPolicy);
    // The text unchanged: a caller that ends it in a bare line feed gets exactly that.
    void AddLine(const std::string& strText);

    // The lines added so far, followed by the empty line when m_bAddBlankLine is set.
    std::string GetText() const;
    // Sends GetText() over the connection (TLS when it has a TLS object); FALSE when sending failed.
    BOOL Send(CHttpSocket& socket, DWORD dwTimeout, CSSLConnection& connection) const;

    std::string m_strHeader;
    BOOL m_bAddBlankLine = TRUE;
};
