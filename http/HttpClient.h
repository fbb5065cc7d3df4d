#pragma once
// The connection handler: one per pool worker. It adopts a connection whose TLS handshake and
// first request the listener's loop has done and read, parses the request, applies its
// credentials, hands it to the gateway operations below and closes the connection. The
// gateway's CZavoHttpClient overrides the gateway operations; the behaviour here is the plain
// server's.
#include "http/HttpRequest.h"
#include "net/HttpSocket.h"
#include "net/SSLConnection.h"
#include "net/ThreadPoolClient.h"
#include "platform/Waitable.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CHttpServer;
class CHttpDirectory;
class CHttpResponseHeader;
struct CHttpAnswer;

class CHttpClient : public CThreadPoolClient {
public:
    CHttpClient();
    ~CHttpClient() override;

    // Pool worker operations.
    void RequestStop() override;
    void ClearStopRequest() override;
    BOOL OnThreadExit() override;
    // Serves the connection carried by the request's data (a CHttpConnectionRecord); always TRUE.
    BOOL ProcessRequest(CThreadPoolRequest& request) override;

    // Answers: each sends one response and writes the access-log entry.
    // The status page for nStatus, with the violation text appended when it is not empty;
    // returns the body length.
    virtual int ReturnErrorMessage(int nStatus, const std::string& strViolation);
    // The 302 answer pointing at strAddress; returns the body length.
    virtual int SendRedirect(const std::string& strAddress);
    virtual int SendFileDeleted();
    virtual int SendUnauthorized(const std::string& strRealm);
    // Called after every answer whose entries are written, also when sending failed; nothing here.
    virtual void WriteAccessLogEntry(int nStatus, int nBodyLength);
    // An entry of the request being served, written with its answer: always for an accepted
    // request, for a refused one only when the server's refusal limiter lets its entries through
    // (an error entry goes where ReportError sends it).
    void HoldLogEntry(std::string strText, bool bError = false);
    virtual BOOL TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const std::string& strBody,
                                DWORD dwTimeout);
    // Sends header block and body; FALSE only when the header could not be sent.
    virtual BOOL TransmitBuffer(CHttpSocket& socket, CHttpResponseHeader& header, const char* pBody, DWORD dwLength,
                                DWORD dwTimeout);

    // Generic GET handling: no virtual directory is configured, so the mapping always fails.
    virtual BOOL MapUrlToFile(const std::string& strURL, std::string& strLocalFile, std::string& strPathInfo);
    // FALSE: the request is not taken over.
    virtual BOOL OnGetRequest();

    // Gateway operations (the gateway's CZavoHttpClient gives them their real behaviour).
    // Every verb but GET: here a plain 401 page.
    virtual void ProcessZavo_Response();
    // Sends strBody with nStatus as text/html.
    virtual void ProcessZavo_SendResponse(const std::string& strBody, int nStatus);
    // True when Host and Referer pass; on false the answer has been sent.
    virtual bool ValidationLevel1();
    // GET: false when the request was answered here, true when generic GET handling goes on.
    virtual bool ValidationLevel2();
    virtual bool ValidateClientAuthToken();
    virtual void ProcessZavo_Command();

    // Parsing of m_Request's raw bytes by the request parser (http/RequestParser.h) with the
    // server's settings; each step below is the parser's, and the parser reaches every step
    // through these operations. FALSE means a malformed request (400).
    virtual BOOL ParseRequest();
    virtual BOOL ParseRequestLine(const std::string& strLine);
    // Basic and NTLM credentials of an Authorization value; FALSE makes the request malformed.
    virtual BOOL ParseAuthorization(const std::string& strValue);
    virtual BOOL ParseHeaderLine(const std::string& strLine, BOOL bFirstLine, const std::string& strName,
                                 const std::string& strValue);
    virtual BOOL AllowClient();
    virtual CHttpDirectory* FindDirectory(const std::string& strAlias);
    virtual void HandleClient();
    // From the byte after pPosition: the first line feed before m_pRawEntity, or m_pRawEntity
    // itself (the terminating NUL when there is no entity) when none comes first.
    virtual char* FindLineEnd(char* pPosition);

    CHttpServer* m_pServer = nullptr;
    CHttpRequest m_Request{53};
    BOOL m_bResponseKeepAlive = FALSE;
    CHttpSocket m_Socket;
    CSSLConnection m_SSL;
    CEvent m_evtStopReading{false, false};

protected:
    // Applies Basic pass-through or NTLM impersonation to the current request.
    void ApplyCredentials(BOOL& bNTLMImpersonated);
    void Dispatch();
    // Resets m_Request for the next request, keeping what lasts for the connection.
    void ResetRequest();
    // Sends the header-less answer of a request line without a version; false on a socket error.
    bool SendBodyOnly(std::string_view body, int& nError);
    // The header block of an answer, its lines in the answer's order.
    CHttpResponseHeader BuildHeader(const CHttpAnswer& answer, int nLength) const;
    // Sends an answer as it describes and writes its access-log entry; returns the body length.
    int SendAnswer(const CHttpAnswer& answer);
    // The request's held entries and its access line, or (a refusal held back) nothing but its count.
    void LogAnswer(const CHttpAnswer& answer, int nLength);
    void ReportError(const std::string& strText);

    // The entries HoldLogEntry keeps until the answer; true marks an error.
    std::vector<std::pair<bool, std::string>> m_HeldLog;
};
