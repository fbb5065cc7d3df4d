// Connection handling: adopting a connection, the TLS handshake, the request loop and the
// application of credentials.
#include "http/HttpClient.h"

#include "http/HttpDirectory.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"
#include "http/LogSafeText.h"
#include "net/ClientIO.h"
#include "net/HttpConnectionRecord.h"
#include "net/TlsLibrary.h"
#include "net/WaitableTimer.h"
#include "platform/SecureWipe.h"
#include "platform/ActionLog.h"
#include "platform/HostName.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kGrowthStep = 4096;

}  // namespace

CHttpClient::CHttpClient() = default;

CHttpClient::~CHttpClient() = default;

void CHttpClient::ReportError(const std::string& strText)
{
    if (m_pServer != nullptr) {
        m_pServer->OnError(strText);
    }
}

void CHttpClient::RequestStop()
{
    CThreadPoolClient::RequestStop();
    m_evtStopReading.SetEvent();
}

// A recycled worker serves again: its reader stop event must not end the next read at once.
void CHttpClient::ClearStopRequest()
{
    CThreadPoolClient::ClearStopRequest();
    m_evtStopReading.ResetEvent();
}

BOOL CHttpClient::OnThreadExit()
{
    // The thread's OpenSSL state goes with it.
    ReleaseTlsThreadState();
    return CThreadPoolClient::OnThreadExit();
}

BOOL CHttpClient::ProcessRequest(CThreadPoolRequest& request)
{
    CHttpConnectionRecord* pRecord = static_cast<CHttpConnectionRecord*>(request.m_pData);
    if (pRecord == nullptr) {
        return TRUE;
    }
    // The socket, the TLS object the listener negotiated on it and a copy of the request it read:
    // what the loop allocated is freed on the loop's thread (see CConnectionReturns).
    m_Socket.Attach(pRecord->m_Socket.Detach());
    m_SSL.Attach(pRecord->m_SSL.Detach());
    if (const std::string_view bytes = pRecord->Request(); bytes.data() != nullptr) {
        m_Request.AssignRawRequest(bytes);
    }
    std::memcpy(m_Request.m_ClientAddress, pRecord->m_ClientAddress, sizeof(m_Request.m_ClientAddress));

    HandleClient();

    m_SSL.SendCloseAlert();
    m_Socket.Close();
    pRecord->m_SSL.Attach(m_SSL.Detach());
    pRecord->GiveBack();
    request.m_pData = nullptr;
    // Nothing of this connection carries over to the next one.
    m_Request = CHttpRequest(53);
    m_HeldLog.clear();
    return TRUE;
}

BOOL CHttpClient::AllowClient()
{
    return TRUE;
}

CHttpDirectory* CHttpClient::FindDirectory(const std::string& strAlias)
{
    if (m_pServer == nullptr || m_pServer->m_pSettings == nullptr) {
        return nullptr;
    }
    for (CHttpDirectory* pDir : m_pServer->m_pSettings->m_VirtualDirs) {
        if (EqualsNoCase(pDir->m_strAlias.c_str(), strAlias.c_str())) {
            return pDir;
        }
    }
    return nullptr;
}

BOOL CHttpClient::MapUrlToFile(const std::string& strURL, std::string& strLocalFile, std::string& strPathInfo)
{
    // Serving local files is not part of this system: with no virtual directory configured no
    // URL maps to one, and a directory that were found would not be served either.
    (void)strURL;
    strLocalFile.clear();
    strPathInfo.clear();
    return FALSE;
}

BOOL CHttpClient::OnGetRequest()
{
    return FALSE;
}

void CHttpClient::ApplyCredentials(BOOL& bNTLMImpersonated)
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    CHttpRequest& req = m_Request;
    if (req.m_nAuthMethod == AUTH_BASIC && settings.m_bAllowPassthrough) {
        DWORD dwError = 0;
        // LogonUser wipes the password: it is not needed after the logon. The lines are joined, not
        // formatted into a fixed buffer, so a long name's cut marker and the code after it stay. The
        // access line of the same request carries the name cut at kLogTextLimit: here its start.
        if (!LogonUser(req.m_strUserName, req.m_strPassword, req.m_hUserToken, dwError)) {
            HoldLogEntry("CHttpClient::HandleClient, Failed to logon using user name: " +
                             LogSafeText(req.m_strUserName, kLogTextMention) +
                             ", GetLastError:" + std::to_string(static_cast<int>(dwError)),
                         true);
            req.m_bImpersonating = FALSE;
        } else if (!ImpersonateLoggedOnUser(req.m_hUserToken, dwError)) {
            HoldLogEntry("CHttpClient::HandleClient, Failed to impersonate using user name: " +
                             LogSafeText(req.m_strUserName, kLogTextMention) +
                             ", GetLastError:" + std::to_string(static_cast<int>(dwError)),
                         true);
            req.m_bImpersonating = FALSE;
        } else {
            req.m_bImpersonating = TRUE;
        }
    } else if (req.m_nAuthMethod == AUTH_NTLM && !bNTLMImpersonated) {
        // Once per connection: the NTLM identity lasts for the connection.
        bNTLMImpersonated = TRUE;
        SECURITY_STATUS status = ImpersonateSecurityContext(req.m_hSecurityContext);
        if (status == SEC_E_OK) {
            QueryContextNames(req.m_hSecurityContext, req.m_strUserName, req.m_strAuthority);
        } else {
            char buffer[256];
            std::snprintf(buffer, sizeof(buffer),
                          "CHttpClient::HandleClient, Failed to impersonate client credentials using SSPI, Error:%d",
                          status);
            ReportError(buffer);
        }
    }
}

void CHttpClient::Dispatch()
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;
    if (m_Request.m_nAuthMethod != AUTH_NONE || settings.m_bAllowAnonymous) {
        if (m_Request.m_nVerb == VERB_GET) {
            HoldLogEntry("[vindle] About to enter ValidationLevel2 from HandleClient()");
            if (!ValidationLevel2()) {
                return;
            }
            if (!OnGetRequest()) {
                if (!MapUrlToFile(m_Request.m_strURL, m_Request.m_strLocalFile, m_Request.m_strPathInfo)) {
                    ReturnErrorMessage(404, std::string());
                }
            }
        } else {
            ProcessZavo_Response();
        }
    } else if (settings.m_bAllowBasic || settings.m_bAllowNTLM) {
        SendUnauthorized(m_Request.m_strURL);
    } else {
        ReportError("CHttpClient::HandleClient, Anonymous access is disabled in addition to all authentication "
                    "mechanisms, All requests will Fail!!");
        ReturnErrorMessage(500, std::string());
    }
}

void CHttpClient::ResetRequest()
{
    CHttpRequest& req = m_Request;
    const BOOL bFirstNTLMLeg = req.m_bFirstNTLMLeg;
    const CtxtHandle hContext = req.m_hSecurityContext;
    const BOOL bNTLMFinished = req.m_bNTLMFinished;
    const int nAuthMethod = req.m_nAuthMethod;
    const std::string strRemoteHost = req.m_strRemoteHost;
    std::string strUserName = req.m_strUserName;
    const std::string strAuthority = req.m_strAuthority;
    unsigned char address[kSocketAddressSize];
    std::memcpy(address, req.m_ClientAddress, sizeof(address));

    req = CHttpRequest(53);
    m_HeldLog.clear();

    req.m_bFirstNTLMLeg = bFirstNTLMLeg;
    req.m_hSecurityContext = hContext;
    req.m_bNTLMFinished = bNTLMFinished;
    std::memcpy(req.m_ClientAddress, address, sizeof(address));
    req.m_strRemoteHost = strRemoteHost;
    if (nAuthMethod == AUTH_NTLM) {
        req.m_nAuthMethod = nAuthMethod;
        req.m_strUserName = strUserName;
        req.m_strAuthority = strAuthority;
    }
    SecureWipe(strUserName);
}

void CHttpClient::HandleClient()
{
    const CHttpServerSetting& settings = *m_pServer->m_pSettings;

    m_Request.m_strRemoteHost.clear();
    if (settings.m_bReverseLookup) {
        std::string strHost;
        if (LookupHostName(m_Request.m_ClientAddress, sizeof(m_Request.m_ClientAddress), strHost)) {
            m_Request.m_strRemoteHost = strHost;
        }
    }
    if (!AllowClient()) {
        ReturnErrorMessage(400, std::string());
        return;
    }
    // The socket's readability is its read and close event: one poll() waits for it, the timer
    // and the stop event together. The TLS reader keeps its own deadline, so only a plain
    // connection needs the timer.
    CWaitableTimer timer;
    const bool bHaveTimer =
        m_SSL.Get() == nullptr ? timer.Create(TRUE) && timer.SetOnceOffRelative(settings.m_dwIdleTimeout) : true;

    BOOL bNTLMImpersonated = FALSE;
    // The first request came with the connection; later ones (keep-alive, NTLM's legs) are read here.
    bool bHaveRequest = m_Request.m_pRawRequest != nullptr;
    for (;;) {
        m_bResponseKeepAlive = FALSE;
        bool bRead = bHaveRequest ? true
                     : bHaveTimer ? ReceiveClientRequest(m_Request, settings.m_dwIdleTimeout, kGrowthStep, m_Socket,
                                                         m_SSL, this, timer, m_evtStopReading)
                                  : ReceiveClientRequestPolled(m_Request, settings.m_dwIdleTimeout, kGrowthStep,
                                                               m_Socket, m_SSL, this);
        bHaveRequest = false;
        if (!bRead) {
            if (m_Request.m_bRequestTooLarge) {
                m_pServer->ReportRequestTooLarge();
            }
            break;
        }
        if (!ParseRequest()) {
            ReturnErrorMessage(400, std::string());
            ResetRequest();
            break;
        }
        m_bResponseKeepAlive = (settings.m_bKeepAlives && m_Request.m_bKeepAlive) ? TRUE : FALSE;
        ApplyCredentials(bNTLMImpersonated);
        Dispatch();
        if (m_Request.m_nAuthMethod == AUTH_BASIC) {
            RevertToSelf();
        }
        CloseLogonToken(m_Request.m_hUserToken);

        const BOOL bKeepAlive = m_bResponseKeepAlive;
        ResetRequest();
        if (!bKeepAlive) {
            break;
        }
    }
    if (bNTLMImpersonated) {
        RevertSecurityContext(m_Request.m_hSecurityContext);
    }
    if (m_Request.m_hSecurityContext.IsValid()) {
        DeleteSecurityContext(m_Request.m_hSecurityContext);
    }
    timer.Close();
}
