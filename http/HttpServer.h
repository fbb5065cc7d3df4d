#pragma once
// The endpoint: a listener thread that prepares the worker pool, the listening socket and the
// TLS context, then runs the connections' I/O loop: it accepts them, does their TLS handshakes
// and reads their requests without blocking, and hands each complete request to the pool.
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

class CConnectionReturns;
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
    // Manual reset: every I/O loop sees it; Start resets it.
    CEvent m_evtStop{true, false};
    std::atomic<BOOL> m_bListenRunning{FALSE};
    CHttpServerSetting* m_pSettings = nullptr;
    CThreadPoolServer m_ThreadPool;
    LogonToken m_hLogonToken = kNoLogonToken;
    CredHandle m_hNTLMCredentials;
    // The pages of http/CannedPages.h's kErrorPages, in its order.
    std::array<std::string, kErrorPageCount> m_errorPages;
    std::string m_strPageDeleted;
    // A failed handshake's entry and OpenSSL's lines, unless the limiter holds them back.
    void ReportHandshakeFailure(int nResult, int nError);
    // The one entry of a request past kMaxRequestSize.
    void ReportRequestTooLarge();
    // Failed handshakes of all connections share it: a flood of them leaves a few entries a second.
    CLogRateLimiter m_HandshakeFailureLog{5, std::chrono::seconds(1)};
    // Refused requests (4xx answers of screening and parsing) of all workers share it: a flood
    // of them leaves the settings' few a second in full and one entry a second counting the rest.
    CLogRateLimiter m_RefusalLog{5, std::chrono::seconds(1)};
    // Connections closed because no worker took them within the post's bound (the pool is held
    // by long commands): a few entries a second.
    CLogRateLimiter m_PostFailureLog{5, std::chrono::seconds(1)};
    // The entry that counts the refused requests held back, when there were any.
    void LogHeldBackRefusals(const CHeldBackEntries& heldBack);

protected:
    // Reports strError, lets Start return FALSE and ends the listener.
    void GiveUp(const std::string& strError, bool bWithSSLErrors);
    // Builds the TLS server context from the settings, and a place in copies for each further
    // I/O loop's own context (each loop makes it on its thread); false after giving up.
    bool CreateSSLContext(CSSLServerContext& context, std::vector<std::unique_ptr<CSSLServerContext>>& copies);
    // One context of the settings' protocols, certificate, key and session time.
    ETlsContextFailure CreateLoopContext(CSSLServerContext& context);
    // Binds and listens: 127.0.0.1 and ::1 (127.0.0.1 alone where the machine has no IPv6
    // loopback), or the one local address of the settings; false after giving up.
    bool CreateListenSockets(std::vector<std::unique_ptr<CHttpSocket>>& sockets);
    // Runs the I/O loops until the stop event: this thread's and one on a thread of its own per
    // place in copies (it makes its context there, sharing the ticket keys of context), each
    // with its share of the bound, all accepting from every listening socket.
    // returns gets one place per loop, where its connections come back from the pool; the
    // caller frees them once the pool has stopped.
    void AcceptLoop(std::vector<std::unique_ptr<CHttpSocket>>& listenSockets, CSSLServerContext& context,
                    std::vector<std::unique_ptr<CSSLServerContext>>& copies,
                    std::vector<std::unique_ptr<CConnectionReturns>>& returns);
    // One I/O loop: accepts, advances its connections as their sockets are ready and expires them;
    // held counts the connections of all loops, at most nMaxHeld; the loop frees its connections
    // that came back into returns each time it wakes.
    void RunLoop(std::vector<std::unique_ptr<CHttpSocket>>& listenSockets, CSSLServerContext* pContext,
                 std::size_t nMaxHeld, std::atomic<std::size_t>& held, CConnectionReturns& returns);
    // Accepts the connections waiting on a listening socket (a bounded number a turn) into the set.
    void AcceptConnections(CHttpSocket& listenSocket, CSSLServerContext* pContext, CConnectionReturns& returns,
                           CHttpWaitingConnections& waiting);
    // A connection that left the set: a complete request goes to the pool; a failure leaves the
    // entry its kind has, if any; the connection is closed.
    void Finish(std::unique_ptr<CHttpConnectionRecord> pRecord);
    // Hands a complete request to the pool, waiting a short bound for a place; closes the
    // connection (with a limited entry) when none comes.
    void PostConnection(std::unique_ptr<CHttpConnectionRecord> pRecord);
};
