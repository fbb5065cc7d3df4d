// The connection handler's parsing operations: each runs the request parser on the handler's
// record with its server's settings, and the parser's steps come back to the handler's virtual
// operations, so a handler that overrides one step has it used in every parse.
#include "http/HttpClient.h"

#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"
#include "http/RequestParser.h"

namespace {

// A handler without a server (or a server without settings) allows no credentials.
CHttpParserSettings ParserSettingsOf(const CHttpServer* pServer)
{
    CHttpParserSettings settings;
    const CHttpServerSetting* pSettings = pServer != nullptr ? pServer->m_pSettings : nullptr;
    if (pSettings != nullptr) {
        settings.m_bAllowBasic = pSettings->m_bAllowBasic;
        settings.m_bAllowNTLM = pSettings->m_bAllowNTLM;
        settings.m_hNTLMCredentials = pServer->m_hNTLMCredentials;
    }
    return settings;
}

class CHandlerParser : public CHttpRequestParser {
public:
    explicit CHandlerParser(CHttpClient& client)
        : CHttpRequestParser(client.m_Request, ParserSettingsOf(client.m_pServer)), m_client(client)
    { }

    BOOL ParseRequestLine(const std::string& strLine) override { return m_client.ParseRequestLine(strLine); }
    BOOL ParseAuthorization(const std::string& strValue) override { return m_client.ParseAuthorization(strValue); }
    BOOL ParseHeaderLine(const std::string& strLine, BOOL bFirstLine, const std::string& strName,
                         const std::string& strValue) override
    {
        return m_client.ParseHeaderLine(strLine, bFirstLine, strName, strValue);
    }
    char* FindLineEnd(char* pPosition) override { return m_client.FindLineEnd(pPosition); }

private:
    CHttpClient& m_client;
};

}  // namespace

BOOL CHttpClient::ParseRequest()
{
    return CHandlerParser(*this).ParseRequest();
}

// The parser's own step, whose inner steps come back to the handler.
BOOL CHttpClient::ParseRequestLine(const std::string& strLine)
{
    return CHandlerParser(*this).CHttpRequestParser::ParseRequestLine(strLine);
}

BOOL CHttpClient::ParseAuthorization(const std::string& strValue)
{
    return CHandlerParser(*this).CHttpRequestParser::ParseAuthorization(strValue);
}

BOOL CHttpClient::ParseHeaderLine(const std::string& strLine, BOOL bFirstLine, const std::string& strName,
                                  const std::string& strValue)
{
    return CHandlerParser(*this).CHttpRequestParser::ParseHeaderLine(strLine, bFirstLine, strName, strValue);
}

char* CHttpClient::FindLineEnd(char* pPosition)
{
    return CHandlerParser(*this).CHttpRequestParser::FindLineEnd(pPosition);
}
