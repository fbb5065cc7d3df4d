// The answers of the connection handler and the plain server's behaviour of the gateway
// operations, which the gateway's handler replaces.
#include "http/HttpClient.h"

#include "http/HttpResponseHeader.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"
#include "net/ClientIO.h"

#include <cerrno>
#include <cstdio>

namespace {

std::string Format(const char* pszFormat, int n)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), pszFormat, n);
    return buffer;
}

SYSTEMTIME Now()
{
    SYSTEMTIME st;
    GetSystemTime(st);
    return st;
}

}  // namespace

bool CHttpClient::SendBodyOnly(const std::string& strBody, int& nError)
{
    try {
        if (!strBody.empty()) {
            SendClientData(strBody.data(), static_cast<DWORD>(strBody.size()), m_pServer->m_pSettings->m_dwWriteTimeout,
                           m_Socket, m_SSL);
        }
    } catch (CNetSocketException* pEx) {
        nError = pEx->m_nError;
        pEx->Delete();
        return false;
    }
    return true;
}

CHttpResponseHeader CHttpClient::StartHeader(int nStatus) const
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    CHttpResponseHeader header;
    header.AddStatusCode(nStatus);
    header.AddDate(Now());
    header.AddServer(settings.m_strServerName);
    header.AddAllow(settings.m_bAllowDelete);
    return header;
}

void CHttpClient::AddKeepAliveIfSet(CHttpResponseHeader& header) const
{
    if (m_bResponseKeepAlive) {
        header.AddKeepAlive();
    }
}

void CHttpClient::TransmitAnswer(CHttpResponseHeader& header, const std::string& strBody,
                                 const char* pszHeaderlessFailure)
{
    if (m_Request.m_dwHttpVersion == 9) {
        int nError = 0;
        if (!SendBodyOnly(strBody, nError)) {
            ReportError(Format(pszHeaderlessFailure, nError));
        }
        return;
    }
    TransmitBuffer(m_Socket, header, strBody, m_pServer->m_pSettings->m_dwWriteTimeout);
}

int CHttpClient::ReturnErrorMessage(int nStatus, const std::string& strViolation)
{
    // The plain server sends the status page alone; the gateway adds its violation text.
    (void)strViolation;
    const std::string strBody = m_pServer->GetErrorPage(nStatus);
    CHttpResponseHeader header = StartHeader(nStatus);
    AddKeepAliveIfSet(header);
    header.AddContentLength(static_cast<int>(strBody.size()));
    header.AddContentType("text/html");
    TransmitAnswer(header, strBody, "CHttpClient::ReturnErrorMessage, Failed to send to socket, Error:%d");
    WriteAccessLogEntry(nStatus, static_cast<int>(strBody.size()));
    return static_cast<int>(strBody.size());
}

void CHttpClient::ProcessZavo_SendResponse(const std::string& strBody, int nStatus)
{
    CHttpResponseHeader header = StartHeader(nStatus);
    AddKeepAliveIfSet(header);
    header.AddContentLength(static_cast<int>(strBody.size()));
    header.AddContentType("text/html");
    TransmitAnswer(header, strBody, "CHttpClient::ProcessZavo_SendResponse, Failed to send to socket, Error:%d");
    WriteAccessLogEntry(nStatus, static_cast<int>(strBody.size()));
}

int CHttpClient::SendRedirect(const std::string& strAddress)
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    const std::string strBody = m_pServer->GetErrorPage(302);
    CHttpResponseHeader header = StartHeader(302);
    header.AddLocation(strAddress);
    AddKeepAliveIfSet(header);
    header.AddContentLength(static_cast<int>(strBody.size()));
    header.AddContentType("text/html");
    TransmitBuffer(m_Socket, header, strBody, settings.m_dwWriteTimeout);
    WriteAccessLogEntry(302, static_cast<int>(strBody.size()));
    return static_cast<int>(strBody.size());
}

int CHttpClient::SendFileDeleted()
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    const std::string strBody = m_pServer->GetFileDeletedPage();
    CHttpResponseHeader header = StartHeader(200);
    AddKeepAliveIfSet(header);
    header.AddContentLength(static_cast<int>(strBody.size()));
    header.AddContentType("text/html");
    TransmitBuffer(m_Socket, header, strBody, settings.m_dwWriteTimeout);
    WriteAccessLogEntry(200, static_cast<int>(strBody.size()));
    return static_cast<int>(strBody.size());
}

int CHttpClient::SendUnauthorized(const std::string& strRealm)
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    const std::string strBody = m_pServer->GetErrorPage(401);
    CHttpResponseHeader header = StartHeader(401);
    if (settings.m_bAllowNTLM) {
        header.AddNTLMChallenge(m_Request.m_strNTLMChallenge);
    }
    if (settings.m_bAllowBasic) {
        header.AddBasicChallenge(strRealm);
    }
    AddKeepAliveIfSet(header);
    header.AddContentLength(static_cast<int>(strBody.size()));
    header.AddContentType("text/html");
    TransmitBuffer(m_Socket, header, strBody, settings.m_dwWriteTimeout);
    WriteAccessLogEntry(401, static_cast<int>(strBody.size()));
    return static_cast<int>(strBody.size());
}

void CHttpClient::WriteAccessLogEntry(int nStatus, int nBodyLength)
{
    (void)nStatus;
    (void)nBodyLength;
}

BOOL CHttpClient::TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const std::string& strBody,
                                 DWORD dwTimeout)
{
    return TransmitBuffer(socket, header, strBody.data(), static_cast<DWORD>(strBody.size()), dwTimeout);
}

BOOL CHttpClient::TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const char* pBody, DWORD dwLength,
                                 DWORD dwTimeout)
{
    // Header and body go out one after the other; there is no gathered send to choose here.
    if (!header.Send(socket, dwTimeout, m_SSL)) {
        ReportError(Format("CHttpClient::TransmitBuffer, Failed to send to response header, Error:%d", errno));
        return FALSE;
    }
    if (dwLength > 0) {
        try {
            SendClientData(pBody, dwLength, dwTimeout, socket, m_SSL);
        } catch (CNetSocketException* pEx) {
            ReportError(
                Format("CHttpClient::TransmitBuffer, Failed to send to response body, Error:%d", pEx->m_nError));
            pEx->Delete();
        }
    }
    return TRUE;
}

void CHttpClient::ProcessZavo_Response()
{
    ReturnErrorMessage(401, std::string());
}

bool CHttpClient::ValidationLevel1()
{
    // The plain server has no screening rules: nothing passes it.
    ReturnErrorMessage(401, std::string());
    return false;
}

bool CHttpClient::ValidationLevel2()
{
    return true;
}

bool CHttpClient::ValidateClientAuthToken()
{
    ReturnErrorMessage(401, std::string());
    return false;
}

void CHttpClient::ProcessZavo_Command()
{
    ReturnErrorMessage(404, std::string());
}
