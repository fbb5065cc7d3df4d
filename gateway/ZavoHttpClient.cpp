#include "gateway/ZavoHttpClient.h"

#include "gateway/AccessLog.h"
#include "gateway/ClientToken.h"
#include "gateway/CommandDispatch.h"
#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"
#include "gateway/ModuleRegistry.h"
#include "gateway/RequestScreening.h"
#include "gateway/ZavoModule.h"
#include "http/HttpAnswer.h"
#include "http/HttpServer.h"
#include "net/HttpSocket.h"
#include "net/NetSocket.h"
#include "platform/ActionLog.h"
#include "platform/TimeZone.h"

namespace {

// The gateway's two rows of the answer table. Extra0 holds the origin lines, Extra1 the allowed
// request headers; both end in a bare line feed. The guards follow Content-Type in both.
constexpr EAnswerLine kApiAnswerRow[] = {EAnswerLine::Status,    EAnswerLine::Extra0,        EAnswerLine::Date,
                                         EAnswerLine::Extra1,    EAnswerLine::Server,        EAnswerLine::Allow,
                                         EAnswerLine::KeepAlive, EAnswerLine::ContentLength, EAnswerLine::ContentType,
                                         EAnswerLine::Guards};
constexpr EAnswerLine kRefusalAnswerRow[] = {EAnswerLine::Status, EAnswerLine::Date,        EAnswerLine::Server,
                                             EAnswerLine::Allow,  EAnswerLine::KeepAlive,   EAnswerLine::ContentLength,
                                             EAnswerLine::Extra0, EAnswerLine::ContentType, EAnswerLine::Guards,
                                             EAnswerLine::Extra1};

// A page of the trusted site reads an answer to a request that carried its cookie only when the
// answer allows credentials as well as the origin.
CHttpAnswer CrossOriginAnswer(int nStatus, std::string_view body, AnswerOrder order, const char* pszHeaderlessFailure)
{
    CHttpAnswer answer;
    answer.nStatus = nStatus;
    answer.body = body;
    answer.order = order;
    answer.strExtra[0] = std::string(GatewayText::kAllowOriginPrefix) + GetGatewaySettings().AllowedOrigin + "\n" +
                         GatewayText::kAllowCredentialsLine;
    answer.strExtra[1] = GatewayText::kAllowHeadersLine;
    answer.pszHeaderlessFailure = pszHeaderlessFailure;
    return answer;
}

// The access line's status for a request whose client left before its answer (as other servers log it).
constexpr int kClientClosedStatus = 499;

// The request's connection: gone once the client has closed it, and so for the rest of the request.
class CConnectionPresence : public CClientPresence {
public:
    explicit CConnectionPresence(const CHttpSocket& socket) : m_socket(socket) { }
    bool IsClientGone() override
    {
        m_bGone = m_bGone || m_socket.IsPeerGone();
        return m_bGone;
    }
    // Whether a command asked and found the client gone.
    bool FoundGone() const { return m_bGone; }

private:
    const CHttpSocket& m_socket;
    bool m_bGone = false;
};

}  // namespace

CZavoHttpClient::~CZavoHttpClient() = default;

void CZavoHttpClient::ProcessZavo_SendResponse(const std::string& strBody, int nStatus)
{
    SendAnswer(CrossOriginAnswer(nStatus, strBody, kApiAnswerRow, kSendResponseSendFailed));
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
    return SendAnswer(CrossOriginAnswer(nStatus, strBody, kRefusalAnswerRow, kReturnErrorSendFailed));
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
    CConnectionPresence client(m_Socket);
    std::string strResponse = DispatchCommand(m_Request.m_mapParams, g_pModuleRegistry, strTrace, &client);
    if (!strTrace.empty()) {
        LogInfo(strTrace);
    }
    if (client.FoundGone()) {
        // The module gave up for a client that has left: nothing is sent, and the access line
        // says so, with no bytes, instead of the length of an answer that never went out.
        m_bResponseKeepAlive = FALSE;
        WriteAccessLogEntry(kClientClosedStatus, 0);
        return;
    }
    ProcessZavo_SendResponse(strResponse, 200);
}
