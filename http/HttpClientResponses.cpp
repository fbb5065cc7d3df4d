// The answers of the connection handler and the plain server's behaviour of the gateway
// operations, which the gateway's handler replaces.
#include "http/HttpClient.h"

#include "http/HttpAnswer.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"
#include "net/ClientIO.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>

namespace {

// Header and body together in one TLS record at most (its plaintext limit).
constexpr DWORD kOneRecordAnswer = 16384 - 1024;

// GetSystemTime fills in UTC, which the fixed GMT suffix of the Date line requires.
SYSTEMTIME Now()
{
    SYSTEMTIME st;
    GetSystemTime(st);
    return st;
}

}  // namespace

// An empty body sends nothing and counts as success. nError is written only on failure, so the
// caller must give it a value first and read it only after false.
bool CHttpClient::SendBodyOnly(std::string_view body, int& nError)
{
    try {
        if (!body.empty()) {
            SendClientData(body.data(), static_cast<DWORD>(body.size()), m_pServer->m_pSettings->m_dwWriteTimeout,
                           m_Socket, m_SSL);
        }
    } catch (CNetSocketException* pEx) {
        // The code is copied out before Delete, since the exception object must not be touched
        // afterwards.
        nError = pEx->m_nError;
        pEx->Delete();
        return false;
    }
    return true;
}

// The sequence in answer.order decides both which lines appear and where; a line left out of it is
// never written. Location, the challenges and keep-alive can also be listed and still add nothing
// when their condition fails, so one order can serve answers with and without them.
CHttpResponseHeader CHttpClient::BuildHeader(const CHttpAnswer& answer, int nLength) const
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    CHttpResponseHeader header;
    for (EAnswerLine line : answer.order) {
        switch (line) {
        case EAnswerLine::Status: header.AddStatusCode(answer.nStatus); break;
        case EAnswerLine::Date: header.AddDate(Now()); break;
        case EAnswerLine::Server: header.AddServer(settings.m_strServerName); break;
        case EAnswerLine::Allow: header.AddAllow(settings.m_bAllowDelete); break;
        case EAnswerLine::Location:
            if (!answer.strLocation.empty()) header.AddLocation(answer.strLocation);
            break;
        case EAnswerLine::Challenges:
            if (answer.bChallenges) {
                // NTLM is offered ahead of Basic, each only if the settings allow it. The
                // challenge text comes from the request being served, so this has to run before
                // that record is reset; an empty text gives the bare NTLM offer.
                if (settings.m_bAllowNTLM) header.AddNTLMChallenge(m_Request.m_strNTLMChallenge);
                if (settings.m_bAllowBasic) header.AddBasicChallenge(answer.strRealm);
            }
            break;
        case EAnswerLine::KeepAlive:
            if (m_bResponseKeepAlive) header.AddKeepAlive();
            break;
        case EAnswerLine::ContentLength: header.AddContentLength(nLength); break;
        case EAnswerLine::ContentType: header.AddContentType(kAnswerContentType); break;
        case EAnswerLine::Guards:
            header.AddNoSniff();
            header.AddContentSecurityPolicy(kAnswerContentSecurityPolicy);
            break;
        case EAnswerLine::Extra0: header.AddLine(answer.strExtra[0]); break;
        case EAnswerLine::Extra1: header.AddLine(answer.strExtra[1]); break;
        }
    }
    return header;
}

// Common end of every answer here: the body length is taken once and then used for the
// Content-Length line, the log entry and the return value, so the three agree. A failed send does
// not change the result; callers get the intended length, not the number of bytes that went out.
int CHttpClient::SendAnswer(const CHttpAnswer& answer)
{
    const int nLength = static_cast<int>(answer.body.size());
    // Version 9 marks a request line without a version, whose client expects no header; HTTP/1.0
    // would be 65536 here. Both conditions must hold: an answer with a null pszHeaderlessFailure
    // is sent with its header even to such a client.
    if (answer.pszHeaderlessFailure != nullptr && m_Request.m_dwHttpVersion == 9) {
        int nError = 0;
        if (!SendBodyOnly(answer.body, nError)) {
            ReportError(FormatText(answer.pszHeaderlessFailure, nError));
        }
    } else {
        CHttpResponseHeader header = BuildHeader(answer, nLength);
        TransmitBuffer(m_Socket, header, answer.body.data(), static_cast<DWORD>(answer.body.size()),
                       m_pServer->m_pSettings->m_dwWriteTimeout);
    }
    // Runs on both paths and after a failed send, so one answer gives one entry.
    WriteAccessLogEntry(answer.nStatus, nLength);
    return nLength;
}

int CHttpClient::ReturnErrorMessage(int nStatus, const std::string& strViolation)
{
    // The plain server sends the status page alone; the gateway adds its violation text.
    (void)strViolation;
    CHttpAnswer answer;
    answer.nStatus = nStatus;
    const std::string strBody = m_pServer->GetErrorPage(nStatus);
    answer.body = strBody;
    // Setting this text also selects the body-only form for a request without a version; it is
    // more than a message for the log.
    answer.pszHeaderlessFailure = kReturnErrorSendFailed;
    return SendAnswer(answer);
}

void CHttpClient::ProcessZavo_SendResponse(const std::string& strBody, int nStatus)
{
    CHttpAnswer answer;
    answer.nStatus = nStatus;
    answer.body = strBody;
    answer.pszHeaderlessFailure = kSendResponseSendFailed;
    SendAnswer(answer);
}

// The address travels only in the Location line, so answer.order must list that line and
// strAddress must not be empty, or the client gets a 302 without a target.
int CHttpClient::SendRedirect(const std::string& strAddress)
{
    CHttpAnswer answer;
    answer.nStatus = 302;
    const std::string strBody = m_pServer->GetErrorPage(302);
    answer.body = strBody;
    answer.strLocation = strAddress;
    return SendAnswer(answer);
}

// nStatus is not set here, so the answer goes out with the status a new CHttpAnswer starts with.
int CHttpClient::SendFileDeleted()
{
    CHttpAnswer answer;
    const std::string strBody = m_pServer->GetFileDeletedPage();
    answer.body = strBody;
    return SendAnswer(answer);
}

int CHttpClient::SendUnauthorized(const std::string& strRealm)
{
    CHttpAnswer answer;
    answer.nStatus = 401;
    const std::string strBody = m_pServer->GetErrorPage(401);
    answer.body = strBody;
    // Without this flag BuildHeader leaves out the WWW-Authenticate lines even for a 401; the 401
    // pages sent through ReturnErrorMessage do not set it. The realm is used only when Basic is
    // allowed.
    answer.bChallenges = true;
    answer.strRealm = strRealm;
    return SendAnswer(answer);
}

void CHttpClient::WriteAccessLogEntry(int nStatus, int nBodyLength)
{
    (void)nStatus;
    (void)nBodyLength;
}

// Forwards through the virtual call, so a handler that overrides only the pointer form changes
// this one too.
BOOL CHttpClient::TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const std::string& strBody,
                                 DWORD dwTimeout)
{
    return TransmitBuffer(socket, header, strBody.data(), static_cast<DWORD>(strBody.size()), dwTimeout);
}

// The result tells whether the header went out, not whether the whole answer did: a body that
// fails after its header is reported and still gives TRUE. Plain connections, empty bodies and
// bodies above 15360 bytes take the two-step path.
BOOL CHttpClient::TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const char* pBody, DWORD dwLength,
                                 DWORD dwTimeout)
{
    // A small answer over TLS goes out as one record: one write and one encryption instead of two.
    // A failure is then the header's, since the header was not known to have gone.
    if (m_SSL.Get() != nullptr && dwLength > 0 && dwLength <= kOneRecordAnswer) {
        // A body of at most 15360 bytes leaves 1024 of the 16384 for the header text. For example,
        // a 300-byte header and a 2000-byte body go out as a single 2300-byte send.
        std::string strAnswer = header.GetText();
        strAnswer.append(pBody, dwLength);
        try {
            SendClientData(strAnswer.data(), static_cast<DWORD>(strAnswer.size()), dwTimeout, socket, m_SSL);
        } catch (CNetSocketException* pEx) {
            pEx->Delete();
            ReportError(FormatText("CHttpClient::TransmitBuffer, Failed to send to response header, Error:%d", errno));
            return FALSE;
        }
        return TRUE;
    }
    // Header and body go out one after the other; there is no gathered send to choose here.
    if (!header.Send(socket, dwTimeout, m_SSL)) {
        ReportError(FormatText("CHttpClient::TransmitBuffer, Failed to send to response header, Error:%d", errno));
        return FALSE;
    }
    if (dwLength > 0) {
        try {
            SendClientData(pBody, dwLength, dwTimeout, socket, m_SSL);
        } catch (CNetSocketException* pEx) {
            // The report is made before Delete because it reads the error code from the exception.
            ReportError(
                FormatText("CHttpClient::TransmitBuffer, Failed to send to response body, Error:%d", pEx->m_nError));
            pEx->Delete();
        }
    }
    return TRUE;
}

void CHttpClient::ProcessZavo_Response()
{
    ReturnErrorMessage(401, std::string());
}

// The answer is already sent when false comes back, so the caller must stop there and not send a
// second one.
bool CHttpClient::ValidationLevel1()
{
    // The plain server has no screening rules: nothing passes it.
    ReturnErrorMessage(401, std::string());
    return false;
}

// Sends nothing, which leaves the request unanswered for generic GET handling to finish.
bool CHttpClient::ValidationLevel2()
{
    return true;
}

// As with ValidationLevel1, false means that the 401 has gone out and the request is done.
bool CHttpClient::ValidateClientAuthToken()
{
    ReturnErrorMessage(401, std::string());
    return false;
}

void CHttpClient::ProcessZavo_Command()
{
    ReturnErrorMessage(404, std::string());
}
