#pragma once
// Parsing of one received request: from the raw bytes of a CHttpRequest into its other members
// (request line, headers, the credentials of an Authorization header, the form body). It needs
// no connection: the connection handler parses its record with its server's settings
// (CHttpClient::ParseRequest), tests and fuzz targets parse bytes with settings of their own.
#include "http/HttpRequest.h"
#include "platform/Security.h"
#include "platform/Types.h"

#include <string>

// What parsing reads of the server's settings.
struct CHttpParserSettings {
    BOOL m_bAllowBasic = FALSE;
    BOOL m_bAllowNTLM = FALSE;
    // The server's inbound NTLM credentials; used only when NTLM is allowed.
    CredHandle m_hNTLMCredentials;
};

class CHttpRequestParser {
public:
    // request must outlive the parser.
    CHttpRequestParser(CHttpRequest& request, const CHttpParserSettings& settings);
    virtual ~CHttpRequestParser() = default;

    // Parses the raw bytes of the request; FALSE means a malformed request (400).
    BOOL ParseRequest();

    // The steps of a parse. ParseRequest reaches each through these virtual operations, and so
    // does each step that uses another, so a subclass can route them elsewhere.
    virtual BOOL ParseRequestLine(const std::string& strLine);
    // Basic and NTLM credentials of an Authorization value; FALSE makes the request malformed.
    virtual BOOL ParseAuthorization(const std::string& strValue);
    virtual BOOL ParseHeaderLine(const std::string& strLine, BOOL bFirstLine, const std::string& strName,
                                 const std::string& strValue);
    // From the byte after pPosition: the first line feed before m_pRawEntity, or m_pRawEntity
    // itself (the terminating NUL when there is no entity) when none comes first.
    virtual char* FindLineEnd(char* pPosition);

protected:
    CHttpRequest& m_Request;
    CHttpParserSettings m_settings;
};
