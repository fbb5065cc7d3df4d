#include "gateway/ZavoHttpClient.h"

#include "app/ActionLog.h"
#include "gateway/AccessLog.h"
#include "gateway/ClientToken.h"
#include "gateway/CommandDispatch.h"
#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"
#include "gateway/ModuleRegistry.h"
#include "gateway/RequestScreening.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpServer.h"
#include "net/NetSocket.h"
#include "platform/SystemTime.h"
#include "platform/TimeZone.h"

namespace {
// A page of the trusted site reads an answer to a request that carried its cookie only when the
// answer allows credentials as well as the origin; both lines end in a bare line feed.
void AddAllowOrigin(CHttpResponseHeader& header)
{
    header.AddLine(std::string(GatewayText::kAllowOriginPrefix) + GetGatewaySettings().AllowedOrigin + "\n");
    header.AddLine(GatewayText::kAllowCredentialsLine);
}

SYSTEMTIME Now()
{
    SYSTEMTIME st;
    GetSystemTime(st);
    return st;
}
}  // namespace

CZavoHttpClient::~CZavoHttpClient() = default;

void CZavoHttpClient::ProcessZavo_SendResponse(const std::string& strBody, int nStatus)
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    const int nLength = static_cast<int>(strBody.size());
    CHttpResponseHeader header;
    header.AddStatusCode(nStatus);
    AddAllowOrigin(header);
    header.AddDate(Now());
    header.AddLine(GatewayText::kAllowHeadersLine);
    header.AddServer(settings.m_strServerName);
    header.AddAllow(settings.m_bAllowDelete);
    AddKeepAliveIfSet(header);
    header.AddContentLength(nLength);
    header.AddContentType(GatewayText::kContentType);
    TransmitAnswer(header, strBody, GatewayText::kSendResponseFailed);
    WriteAccessLogEntry(nStatus, nLength);
}

int CZavoHttpClient::ReturnErrorMessage(int nStatus, const std::string& strViolation)
{
    std::string strBody = m_pServer->GetErrorPage(nStatus);
    if (!strViolation.empty()) {
        strBody += GatewayText::kViolationPrefix;
        strBody += strViolation;
        strBody += GatewayText::kViolationSuffix;
        LogInfo(GatewayText::kTraceViolations);
        LogInfo(GatewayText::kTracePrefix + strViolation);
    }
    const int nLength = static_cast<int>(strBody.size());
    CHttpResponseHeader header = StartHeader(nStatus);
    AddKeepAliveIfSet(header);
    header.AddContentLength(nLength);
    AddAllowOrigin(header);
    header.AddContentType(GatewayText::kContentType);
    header.AddLine(GatewayText::kAllowHeadersLine);
    TransmitAnswer(header, strBody, GatewayText::kReturnErrorFailed);
    WriteAccessLogEntry(nStatus, nLength);
    return nLength;
}

void CZavoHttpClient::WriteAccessLogEntry(int nStatus, int nBodyLength)
{
    std::string strAddress;
    try {
        strAddress = CNetSocket::AddressToText(m_Request.m_ClientAddress);
    } catch (CNetSocketException* e) {
        // Only an address the listener did not accept has no text form; the line still goes out.
        e->Delete();
        strAddress = "-";
    }
    LocalTimeAndZone now;
    GetLocalTimeAndZone(now);
    LogInfo(FormatAccessLogEntry(strAddress, m_Request.m_strUserName, now, m_Request.m_strRequestLine, nStatus,
                                 nBodyLength));
}

bool CZavoHttpClient::ValidationLevel2()
{
    const EStaticAction action = FindStaticAction(m_Request.m_strURL);
    if (action == EStaticAction::PassThrough) {
        return true;
    }
    m_bResponseKeepAlive = FALSE;
    switch (action) {
    case EStaticAction::RedirectToHelp: SendRedirect(GetGatewaySettings().HelpPageAddress); break;
    case EStaticAction::CrossDomainPolicy: ProcessZavo_SendResponse(GatewayText::kCrossDomainBody, 200); break;
    case EStaticAction::Robots: ProcessZavo_SendResponse(GatewayText::kRobotsBody, 200); break;
    case EStaticAction::Refuse:
    case EStaticAction::PassThrough: ReturnErrorMessage(401, GatewayText::kLevel2Refused); break;
    }
    return false;
}

void CZavoHttpClient::ProcessZavo_Response()
{
    if (m_Request.m_nVerb == VERB_POST && m_Request.m_strURL == GatewayText::kApiPath) {
        if (ValidationLevel1() && ValidateClientAuthToken()) {
            ProcessZavo_Command();
        }
        return;
    }
    m_bResponseKeepAlive = FALSE;
    ReturnErrorMessage(401, m_Request.m_nVerb == VERB_POST ? GatewayText::kLevel3NotApi : GatewayText::kLevel3Verb);
}

bool CZavoHttpClient::ValidationLevel1()
{
    std::string strViolation;
    if (CheckLevel1(m_Request.m_mapHeaders, GetGatewaySettings(), strViolation)) {
        return true;
    }
    ReturnErrorMessage(401, strViolation);
    return false;
}

bool CZavoHttpClient::ValidateClientAuthToken()
{
    const CGatewaySettings& settings = GetGatewaySettings();
    const EClientTokenResult result = CheckClientToken(
        m_Request.m_mapHeaders, g_pClientTokenKey, settings.ClientTokenPlaintext, CurrentClientTokenPolicy(settings));
    switch (result) {
    case EClientTokenResult::Valid: return true;
    case EClientTokenResult::NoCookieHeader: LogInfo(GatewayText::kTraceCookieNotFound); break;
    case EClientTokenResult::DecryptionError: LogError(GatewayText::kDecryptionError); break;
    case EClientTokenResult::TokenNotFound:
    case EClientTokenResult::NotMatching:
    case EClientTokenResult::Expired: break;
    }
    ReturnErrorMessage(401, GetClientTokenViolation(result));
    return false;
}

void CZavoHttpClient::ProcessZavo_Command()
{
    std::string strTrace;
    std::string strResponse = DispatchCommand(m_Request.m_mapParams, g_pModuleRegistry, strTrace);
    if (!strTrace.empty()) {
        LogInfo(strTrace);
    }
    ProcessZavo_SendResponse(strResponse, 200);
}
