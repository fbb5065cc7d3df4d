#pragma once
// Request parser settings as a hostile client would find them: Basic and NTLM both allowed, with
// NTLM credentials held for the object's life. Used by the parser's tests and fuzz targets.
// ParserFixture parses raw requests as received with them.
#include "http/RequestParser.h"
#include "platform/Security.h"

struct CAllowingParserSettings : CHttpParserSettings {
    CAllowingParserSettings()
    {
        m_bAllowBasic = TRUE;
        m_bAllowNTLM = TRUE;
        AcquireCredentialsHandle("NTLM", m_hNTLMCredentials);
    }
    ~CAllowingParserSettings() { FreeCredentialsHandle(m_hNTLMCredentials); }
    CAllowingParserSettings(const CAllowingParserSettings&) = delete;
    CAllowingParserSettings& operator=(const CAllowingParserSettings&) = delete;
};

class ParserFixture {
public:
    BOOL Parse(const std::string& strRaw)
    {
        m_request = CHttpRequest(53);
        m_request.AssignRawRequest(strRaw);
        return m_parser.ParseRequest();
    }
    CHttpRequest& Request() { return m_request; }

    CAllowingParserSettings m_settings;
    CHttpRequest m_request{53};
    CHttpRequestParser m_parser{m_request, m_settings};
};
