#pragma once
// The endpoint: a listener thread that prepares the worker pool, the listening socket and the
// TLS context, then accepts connections and hands each one to the pool.
#include "http/CannedPages.h"
#include "http/HttpServerSetting.h"
#include "http/LogRateLimiter.h"
#include "net/HttpSocket.h"
#include "net/SSLConnection.h"
#include "net/ThreadPoolServer.h"
#include "platform/CriticalSection.h"
#include "platform/Security.h"
#include "platform/Thread.h"
#include "platform/Waitable.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CHttpWaitingConnections;
struct CHttpConnectionRecord;

class CHttpServer {
public:
    CHttpServer();
    virtual ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Starts the listener and returns once it accepts connections (TRUE) or has given up (FALSE).
    virtual BOOL Start(CHttpServerSetting* pSettings);
    // Ends the listener and waits for it and the pool; always TRUE.
    virtual BOOL Stop();
    // Waits for the listener thread to end; FALSE when none runs.
    virtual BOOL Wait();
    virtual void OnError(const std::string& strError);
    virtual std::string GetFileDeletedPage();
    // Passes every entry of the calling thread's OpenSSL error queue to OnError.
    virtual void LogSSLErrors();
    virtual void LoadHTMLPages();
    // The page for 302, 400, 401 or 404; the 500 page for every other status.
    virtual std::string GetErrorPage(int nStatus);
    virtual BOOL LoadHTMLResource(unsigned nID, std::string& strText);
    virtual void ListenSocketFunction();
    virtual BOOL AcquireSSPI();
    virtual void ReleaseSSPI();

    std::unique_ptr<CThread> m_pListenThread;
    CCriticalSection m_csServer;
    CEvent m_evtListenStarted{false, true};
    CEvent m_evtStop{false, false};
    std::atomic<BOOL> m_bListenRunning{FALSE};
    CHttpServerSetting* m_pSettings = nullptr;
    CThreadPoolServer m_ThreadPool;
    LogonToken m_hLogonToken = kNoLogonToken;
    CredHandle m_hNTLMCredentials;
    // The pages of http/CannedPages.h's kErrorPages, in its order.
    std::array<std::string, kErrorPageCount> m_errorPages;
    std::string m_strPageDeleted;
    // Failed handshakes of all workers share it: a flood of them leaves a few entries a second.
    CLogRateLimiter m_HandshakeFailureLog{5, std::chrono::seconds(1)};

protected:
    // Reports strError, lets Start return FALSE and ends the listener.
    void GiveUp(const std::string& strError, bool bWithSSLErrors);
    // Builds the TLS server context from the settings; false after giving up.
    bool CreateSSLContext(CSSLServerContext& context);
    // Binds and listens: 127.0.0.1 and ::1 (127.0.0.1 alone where the machine has no IPv6
    // loopback), or the one local address of the settings; false after giving up.
    bool CreateListenSockets(std::vector<std::unique_ptr<CHttpSocket>>& sockets);
    void AcceptLoop(std::vector<std::unique_ptr<CHttpSocket>>& listenSockets, CSSLServerContext& context);
    // Accepts one connection: posted when it has sent something, held by the listener otherwise.
    void AcceptConnection(CHttpSocket& listenSocket, CSSLServerContext& context, CHttpWaitingConnections& waiting);
    void PostConnection(std::unique_ptr<CHttpConnectionRecord> pRecord);
};
