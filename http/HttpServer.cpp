#include "http/HttpServer.h"

#include "http/HttpClient.h"
#include "http/WaitingConnections.h"
#include "net/ConnectionReturns.h"
#include "net/HttpConnectionRecord.h"
#include "net/HttpDirectedThreadPoolQueue.h"
#include "net/IOCPThreadPoolQueue.h"
#include "net/TlsLibrary.h"
#include "platform/SecureWipe.h"
#include "platform/ActionLog.h"
#include "platform/Resources.h"
#include "platform/SocketPoller.h"
#include "platform/UsableCpus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Connections the loop holds at most before their requests are complete (silent, in the
// handshake or sending their request), and never more than half the descriptors the process
// may open, so that accepting one never fails for want of a descriptor.
constexpr int kMaxWaitingConnections = 256;
// Connections accepted from one listening socket in one turn of a loop: a flood of new ones
// cannot keep those already held waiting, and a burst is shared out among the loops instead of
// being handshaken one after another by the loop that woke first.
constexpr int kAcceptsPerTurn = 4;
// I/O loops at most: the handshakes' cryptography is the endpoint's main work, which the workers
// used to share; one loop alone did half as many a second, four still a tenth fewer on a busy
// machine. Never more loops than workers or than the cores the process may run on: more loops
// than cores only split the connections finer, and a loop with one connection sleeps and wakes
// for each of its steps where one with several finds another ready.
constexpr unsigned kMaxLoops = 10;
// How long a loop waits for a place in the queue when every worker is busy and the queue is full:
// a burst frees one well within it; a pool held by long commands (scans waiting in line) has the
// connection closed instead, so that the loop's other connections are not held up without limit.
constexpr DWORD kPostWaitMilliseconds = 100;
// How often a loop with nothing else to do frees the connections its workers have given back.
constexpr DWORD kReturnsLookMilliseconds = 1000;

std::string Format(const char* pszFormat, long n)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), pszFormat, n);
    return buffer;
}

std::string BindFailure(unsigned short nPort, int nError)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer),
                  "Failed to bind server socket to port %d.\nGetLastError:%d\nYou may try again after restarting "
                  "your computer.",
                  static_cast<int>(nPort), nError);
    return buffer;
}

// This session's Zavo ends at the single-instance guard before its server starts, so a Zavo that
// gets this far and finds the port taken most likely meets another user's.
std::string PortTakenWords(unsigned short nPort)
{
    return "port " + std::to_string(nPort) + " is in use, probably by Zavo of another user on this computer";
}

// How long a connection may stay silent before its first byte: the handshake time, or for plain
// HTTP the idle time.
DWORD SilenceLimit(const CHttpServerSetting& settings)
{
    return settings.m_nSSLProtocol != SSL_NONE ? settings.m_dwSSLNegotiationTimeout : settings.m_dwIdleTimeout;
}

unsigned LoopCount(const CHttpServerSetting& settings)
{
    const unsigned nCores = UsableCpuCount();
    return std::clamp(std::min({kMaxLoops, nCores, static_cast<unsigned>(settings.m_nThreadCount)}), 1u, kMaxLoops);
}

}  // namespace

CHttpServer::CHttpServer()
{
    LoadHTMLPages();
}

CHttpServer::~CHttpServer()
{
    Stop();
    CloseLogonToken(m_hLogonToken);
}

BOOL CHttpServer::Start(CHttpServerSetting* pSettings)
{
    CSingleLock lock(m_csServer);
    // A system without the NTLM package (Wine without Samba's helper) still serves the other
    // schemes: NTLM is then neither offered nor accepted.
    if (pSettings->m_bAllowNTLM && !AcquireSSPI()) {
        pSettings->m_bAllowNTLM = FALSE;
    }
    m_pSettings = pSettings;
    m_RefusalLog.SetPerWindow(pSettings->m_nRefusalsLoggedPerSecond);
    m_bListenRunning = FALSE;
    m_evtStop.ResetEvent();
    m_evtListenStarted.ResetEvent();

    auto pThread = std::make_unique<CThread>();
    bool bCreated = pThread->Create(
        [this]() -> unsigned {
            ListenSocketFunction();
            // The thread's OpenSSL state goes with it.
            ReleaseTlsThreadState();
            return 1;
        },
        true, THREAD_PRIORITY_NORMAL, 0);
    if (!bCreated) {
        OnError("CHttpServer::Start, Failed to create listener thread, please check settings");
        return FALSE;
    }
    m_pListenThread = std::move(pThread);
    m_pListenThread->ResumeThread();
    WaitForSingleObject(m_evtListenStarted, INFINITE);
    return m_bListenRunning;
}

BOOL CHttpServer::Stop()
{
    // Set before taking the lock: the host thread holds it while it sits in Wait.
    m_evtStop.SetEvent();
    CSingleLock lock(m_csServer);
    if (m_pListenThread) {
        m_pListenThread->Join(INFINITE);
        m_pListenThread.reset();
        ReleaseSSPI();
    }
    // A count still held back goes into the log before the run ends.
    CHeldBackEntries heldBack;
    m_RefusalLog.TakeHeldBack(heldBack, true);
    LogHeldBackRefusals(heldBack);
    return TRUE;
}

void CHttpServer::LogHeldBackRefusals(const CHeldBackEntries& heldBack)
{
    if (heldBack.nTotal > 0) {
        LogInfo(DescribeHeldBack(heldBack, "refused requests"));
    }
}

BOOL CHttpServer::Wait()
{
    CSingleLock lock(m_csServer);
    if (m_pListenThread) {
        m_pListenThread->Join(INFINITE);
        m_pListenThread.reset();
        return TRUE;
    }
    OnError("CHttpServer::Wait, HTTP server is not running, so no need to wait");
    return FALSE;
}

void CHttpServer::OnError(const std::string& strError)
{
    (void)strError;
}

std::string CHttpServer::GetFileDeletedPage()
{
    return m_strPageDeleted;
}

void CHttpServer::LogSSLErrors()
{
    for (const std::string& strError : TakeTlsErrors()) {
        OnError(strError);
    }
}

void CHttpServer::LoadHTMLPages()
{
    for (std::size_t i = 0; i < kErrorPageCount; ++i) {
        LoadHTMLResource(kErrorPages[i].nResourceId, m_errorPages[i]);
    }
    LoadHTMLResource(kFileDeletedPageId, m_strPageDeleted);
}

std::string CHttpServer::GetErrorPage(int nStatus)
{
    return m_errorPages[ErrorPageIndex(nStatus)];
}

BOOL CHttpServer::LoadHTMLResource(unsigned nID, std::string& strText)
{
    std::string_view bytes;
    if (!FindResourceBytes(RT_HTML, nID, bytes)) {
        return FALSE;
    }
    strText.assign(bytes.data(), bytes.size());
    return TRUE;
}

BOOL CHttpServer::AcquireSSPI()
{
    SECURITY_STATUS status = AcquireCredentialsHandle("NTLM", m_hNTLMCredentials);
    if (status != SEC_E_OK) {
        OnError(Format("CHttpServer::AcquireSSPI, Failed in call to AcquireCredentialsHandle, Error:%d", status));
        return FALSE;
    }
    return TRUE;
}

void CHttpServer::ReleaseSSPI()
{
    if (!m_hNTLMCredentials.IsValid()) {
        return;
    }
    SECURITY_STATUS status = FreeCredentialsHandle(m_hNTLMCredentials);
    if (status != SEC_E_OK) {
        OnError(Format("CHttpServer::ReleaseSSPI, Failed in call to FreeCredentialsHandle, Error:%d", status));
    }
}

void CHttpServer::GiveUp(const std::string& strError, bool bWithSSLErrors)
{
    OnError(strError);
    if (bWithSSLErrors) {
        LogSSLErrors();
    }
    // The workers of a server that did not start have nothing to serve.
    m_ThreadPool.Stop();
    m_evtListenStarted.SetEvent();
}

void CHttpServer::ListenSocketFunction()
{
    CHttpServerSetting& settings = *m_pSettings;

    // The pool, created suspended so that every handler knows its server before it runs.
    CRuntimeFactory<CThreadPoolQueue> queueFactory =
        settings.m_bUseIOCPQueue ? RuntimeClassOf<CIOCPThreadPoolQueue, CThreadPoolQueue>()
                                 : RuntimeClassOf<CHttpDirectedThreadPoolQueue, CThreadPoolQueue>();
    if (!m_ThreadPool.Start(settings.m_pClientClass, queueFactory, settings.m_nThreadCount, settings.m_nThreadCount,
                            TRUE, THREAD_PRIORITY_NORMAL, 0)) {
        GiveUp(Format("CHttpServer::ListenSocketFunction, Failed to create thread pool, GetLastError:%d", errno),
               false);
        return;
    }
    for (int i = 0; i < settings.m_nThreadCount; ++i) {
        CThreadPoolClient* pWorker = m_ThreadPool.GetWorker(i);
        if (CHttpClient* pClient = dynamic_cast<CHttpClient*>(pWorker)) {
            pClient->m_pServer = this;
        }
        pWorker->m_pWorkerThread->ResumeThread();
    }
    if (!m_ThreadPool.SetMaxThreadClientLifetime(settings.m_bRecycleThreads, settings.m_dwRecycleMinutes)) {
        GiveUp(Format("CHttpServer::ListenSocketFunction, Failed in call to m_ThreadPool.SetMaxThreadClientLifetime, "
                      "GetLastError:%d",
                      errno),
               false);
        return;
    }
    std::vector<std::unique_ptr<CHttpSocket>> listenSockets;
    if (!CreateListenSockets(listenSockets)) {
        return;
    }
    // A listener account is never configured in this system.
    bool bImpersonating = false;
    if (!settings.m_strLogonUser.empty()) {
        DWORD dwError = 0;
        if (LogonUser(settings.m_strLogonUser, settings.m_strLogonPassword, m_hLogonToken, dwError)) {
            bImpersonating = ImpersonateLoggedOnUser(m_hLogonToken, dwError);
        } else {
            char buffer[512];
            std::snprintf(buffer, sizeof(buffer),
                          "CHttpServer::ListenSocketFunction, Failed to logon using user name: %s, GetLastError:%d",
                          settings.m_strLogonUser.c_str(), static_cast<int>(dwError));
            OnError(buffer);
        }
        SecureWipe(settings.m_strLogonPassword);
        if (!bImpersonating) {
            GiveUp("CHttpServer::ListenSocketFunction, Failed to impersonate using supplied user credentials", false);
            return;
        }
    }
    // Seeding; failures here are reported and the start goes on.
    if (settings.m_strRandomFile.empty() && !GetDefaultRandomFile(settings.m_strRandomFile)) {
        OnError("CHttpServer::ListenSocketFunction, Failed to get the default RAND file from OpenSSL");
        LogSSLErrors();
    }
    if (!settings.m_strRandomFile.empty()) {
        LoadRandomFile(settings.m_strRandomFile);
    }
    if (!IsRandomSeeded()) {
        OnError("CHttpServer::ListenSocketFunction, Failed to initialize the PRNG in OpenSSL");
        LogSSLErrors();
    }
    CSSLServerContext context;
    std::vector<std::unique_ptr<CSSLServerContext>> copies;
    if (settings.m_nSSLProtocol != SSL_NONE && !CreateSSLContext(context, copies)) {
        if (bImpersonating) {
            RevertToSelf();
        }
        return;
    }
    m_bListenRunning = TRUE;
    m_evtListenStarted.SetEvent();
    std::vector<std::unique_ptr<CConnectionReturns>> returns;
    AcceptLoop(listenSockets, context, copies, returns);

    // Stopping the pool waits for the workers; the queue closes connections still waiting.
    if (bImpersonating) {
        RevertToSelf();
    }
    m_ThreadPool.Stop();
    returns.clear();  // the connections the workers gave back since their loops ended
    copies.clear();
    context.Close();
    listenSockets.clear();
}

bool CHttpServer::CreateListenSockets(std::vector<std::unique_ptr<CHttpSocket>>& sockets)
{
    const CHttpServerSetting& settings = *m_pSettings;
    const unsigned short nPort = settings.m_wListenPort;
    // A desktop companion is never reachable from the network: loopback unless the settings name
    // an address. ::1 is bound too, so that no other local user can take that port and collect
    // the cookies of a browser that resolves the host name to it.
    const bool bLocalAddress = settings.m_bUseLocalAddress && !settings.m_strLocalAddress.empty();
    std::vector<int> families{kFamilyIPv4};
    if (!bLocalAddress) {
        families.push_back(kFamilyIPv6);
    }
    for (int nFamily : families) {
        auto pSocket = std::make_unique<CHttpSocket>();
        try {
            if (bLocalAddress) {
                pSocket->m_strBindAddress = settings.m_strLocalAddress;
                pSocket->CreateBoundSocket(nPort, kSocketStream, settings.m_bPreferIPv6 ? kFamilyIPv6 : kFamilyIPv4);
            } else {
                pSocket->CreateLoopbackSocket(nPort, nFamily);
            }
        } catch (CNetSocketException* pEx) {
            const int nError = pEx->m_nError;
            pEx->Delete();
            if (nFamily == kFamilyIPv6 && sys::IsAddressUnavailable(nError)) {
                LogInfo("CHttpServer::ListenSocketFunction, This machine has no IPv6 loopback address, listening on "
                        "127.0.0.1 only");
                continue;
            }
            GiveUp(BindFailure(nPort, nError) + (sys::IsAddressInUse(nError) ? "\n" + PortTakenWords(nPort) : ""),
                   false);
            return false;
        }
        try {
            pSocket->Listen(kListenBacklogMax);
        } catch (CNetSocketException* pEx) {
            int nError = pEx->m_nError;
            pEx->Delete();
            GiveUp(
                Format("CHttpServer::ListenSocketFunction, Failed to listen on server socket, GetLastError:%d", nError),
                false);
            return false;
        }
        // Both are refinements: without them the listener's own wait still keeps silent clients
        // from the workers.
        pSocket->SetNonBlocking();
        pSocket->DeferAccept((SilenceLimit(settings) + 999) / 1000);
        sockets.push_back(std::move(pSocket));
    }
    return true;
}

ETlsContextFailure CHttpServer::CreateLoopContext(CSSLServerContext& context)
{
    const CHttpServerSetting& settings = *m_pSettings;
    ETlsVersions versions = ETlsVersions::None;  // SSL v3 is no longer offered by OpenSSL
    switch (settings.m_nSSLProtocol) {
    case SSL_V2:
    case SSL_V2_OR_V3: versions = ETlsVersions::Negotiated; break;
    case TLS_V1: versions = ETlsVersions::Tls1Only; break;
    default: break;
    }
    const long lSessionTimeout = settings.m_bReuseSSLSessions ? static_cast<long>(settings.m_dwSSLSessionTimeout) : 0;
    return context.Create(versions, settings.m_strCertificateFile, settings.m_strPrivateKeyFile, lSessionTimeout);
}

bool CHttpServer::CreateSSLContext(CSSLServerContext& context, std::vector<std::unique_ptr<CSSLServerContext>>& copies)
{
    const char* pszFailure = nullptr;
    switch (CreateLoopContext(context)) {
    case ETlsContextFailure::None:
        // Each further loop gets a context of its own with the same configuration and ticket
        // keys, so loops do not contend for one context and a session resumes on any of them.
        // The loops make theirs on their own threads, side by side, while the first one serves.
        copies.resize(LoopCount(*m_pSettings) - 1);
        ClearTlsErrors();
        return true;
    case ETlsContextFailure::Context:
        pszFailure = "CHttpServer::ListenSocketFunction, Failed to create SSL context object";
        break;
    case ETlsContextFailure::Certificate:
        pszFailure = "CHttpServer::ListenSocketFunction, Failed to load up server certificate";
        break;
    case ETlsContextFailure::Chain: pszFailure = "Failed to load chain certificate."; break;
    case ETlsContextFailure::PrivateKey:
        pszFailure = "CHttpServer::ListenSocketFunction, Failed to load up private key";
        break;
    case ETlsContextFailure::KeyMismatch:
        pszFailure = "CHttpServer::ListenSocketFunction, Private key does not match the certificate public key";
        break;
    }
    GiveUp(pszFailure, true);
    return false;
}

void CHttpServer::AcceptLoop(std::vector<std::unique_ptr<CHttpSocket>>& listenSockets, CSSLServerContext& context,
                             std::vector<std::unique_ptr<CSSLServerContext>>& copies,
                             std::vector<std::unique_ptr<CConnectionReturns>>& returns)
{
    const CHttpServerSetting& settings = *m_pSettings;
    const bool bTls = settings.m_nSSLProtocol != SSL_NONE;
    // Plain HTTP has no handshake to share out: one loop.
    const std::size_t nLoops = bTls ? copies.size() + 1 : 1;
    const std::size_t nMaxHeld =
        static_cast<std::size_t>(std::clamp(sys::OpenDescriptorLimit() / 2, 16, kMaxWaitingConnections));
    // The loops share the bound: together they hold no more than nMaxHeld.
    std::atomic<std::size_t> held{0};
    for (std::size_t i = 0; i < nLoops; ++i) {
        returns.push_back(std::make_unique<CConnectionReturns>());
    }
    std::vector<std::unique_ptr<CThread>> threads;
    for (std::size_t i = 1; i < nLoops; ++i) {
        auto pThread = std::make_unique<CThread>();
        std::unique_ptr<CSSLServerContext>& pCopy = copies[i - 1];
        CConnectionReturns& loopReturns = *returns[i];
        if (pThread->Create(
                [this, &listenSockets, &context, &pCopy, nMaxHeld, &held, &loopReturns]() -> unsigned {
                    // A copy that cannot be made leaves one loop fewer.
                    auto pMade = std::make_unique<CSSLServerContext>();
                    if (CreateLoopContext(*pMade) == ETlsContextFailure::None && pMade->ShareTicketKeysWith(context)) {
                        pCopy = std::move(pMade);
                        ClearTlsErrors();
                        RunLoop(listenSockets, pCopy.get(), nMaxHeld, held, loopReturns);
                    }
                    ClearTlsErrors();
                    ReleaseTlsThreadState();
                    return 1;
                },
                false, THREAD_PRIORITY_NORMAL, 0)) {
            threads.push_back(std::move(pThread));
        }
    }
    RunLoop(listenSockets, bTls ? &context : nullptr, nMaxHeld, held, *returns[0]);
    for (const auto& pThread : threads) {
        pThread->Join(INFINITE);
    }
}

void CHttpServer::RunLoop(std::vector<std::unique_ptr<CHttpSocket>>& listenSockets, CSSLServerContext* pContext,
                          std::size_t nMaxHeld, std::atomic<std::size_t>& held, CConnectionReturns& returns)
{
    const CHttpServerSetting& settings = *m_pSettings;
    CSocketPoller poller(m_evtStop);
    if (!poller.IsValid()) {
        OnError(Format("CHttpServer::ListenSocketFunction, Failed to create the connections' wait, GetLastError:%d",
                       errno));
        return;
    }
    CHttpWaitingConnections waiting(
        nMaxHeld, {SilenceLimit(settings), settings.m_dwSSLNegotiationTimeout, settings.m_dwIdleTimeout}, &poller,
        &held);
    for (const auto& pSocket : listenSockets) {
        // Every loop watches it; a new connection wakes one loop, not all.
        if (!poller.WatchShared(pSocket->GetHandle())) {
            OnError(Format("CHttpServer::ListenSocketFunction, Failed to wait for the server socket, GetLastError:%d",
                           errno));
        }
    }
    std::vector<SOCKET> ready;
    std::vector<std::unique_ptr<CHttpConnectionRecord>> expired;
    for (;;) {
        returns.FreeReturned();
        DWORD dwNextDue = waiting.Expire(CHttpWaitingConnections::Clock::now(), expired);
        for (auto& pRecord : expired) {
            Finish(std::move(pRecord));
        }
        expired.clear();
        if (returns.Out() > 0) {
            // Connections still with the workers come back without waking the loop: it looks again.
            dwNextDue = std::min<DWORD>(dwNextDue, kReturnsLookMilliseconds);
        }
        const CSocketPoller::EWait wait = poller.Wait(dwNextDue, ready);
        if (wait == CSocketPoller::EWait::kStopped) {
            break;
        }
        // The connections first, then the listening sockets, so that a flood of new ones cannot
        // keep those that spoke from the pool.
        const auto now = CHttpWaitingConnections::Clock::now();
        for (SOCKET s : ready) {
            Finish(waiting.Advance(s, now));
        }
        for (SOCKET s : ready) {
            for (const auto& pSocket : listenSockets) {
                if (pSocket->GetHandle() == s) {
                    AcceptConnections(*pSocket, pContext, returns, waiting);
                }
            }
        }
    }
}

void CHttpServer::AcceptConnections(CHttpSocket& listenSocket, CSSLServerContext* pContext, CConnectionReturns& returns,
                                    CHttpWaitingConnections& waiting)
{
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        auto pRecord = std::make_unique<CHttpConnectionRecord>();
        pRecord->m_pSSLContext = pContext;
        pRecord->m_pReturns = &returns;
        try {
            int nAddressLength = static_cast<int>(sizeof(pRecord->m_ClientAddress));
            listenSocket.Accept(pRecord->m_Socket, pRecord->m_ClientAddress, &nAddressLength);
        } catch (CNetSocketException* pEx) {
            int nError = pEx->m_nError;
            pEx->Delete();
            if (sys::IsWouldBlock(nError)) {
                return;  // none is waiting any more
            }
            if (sys::IsOutOfDescriptors(nError) && waiting.DropOldest()) {
                return;  // the next turn accepts it with the descriptor freed
            }
            OnError(Format("CHttpServer::ListenSocketFunction, An error occurred accepting a client connection, "
                           "GetLastError:%d",
                           nError));
            return;
        }
        // The kernel normally hands over a connection with its first bytes (deferred accept), so
        // the first steps are taken at once.
        Finish(waiting.Add(std::move(pRecord), CHttpWaitingConnections::Clock::now()));
    }
}

void CHttpServer::Finish(std::unique_ptr<CHttpConnectionRecord> pRecord)
{
    if (pRecord == nullptr) {
        return;
    }
    using EPhase = CHttpConnectionRecord::EPhase;
    switch (pRecord->m_phase) {
    case EPhase::kComplete: PostConnection(std::move(pRecord)); return;
    case EPhase::kHandshakeFailed:
        ReportHandshakeFailure(pRecord->m_nHandshakeResult, pRecord->m_nHandshakeError);
        return;
    case EPhase::kNoTlsObject:
        OnError("CHttpClient::InitializeSSLConnection, Failed to create create SSL connection object");
        LogSSLErrors();
        return;
    case EPhase::kTooLarge: ReportRequestTooLarge(); return;
    default: return;  // gone, silent too long or too slow: closed without an entry
    }
}

void CHttpServer::ReportHandshakeFailure(int nResult, int nError)
{
    unsigned long nLeftOut = 0;
    if (!m_HandshakeFailureLog.Allow(nLeftOut)) {
        ClearTlsErrors();
        return;
    }
    char buffer[256];
    if (nLeftOut > 0) {
        std::snprintf(buffer, sizeof(buffer),
                      "CHttpClient::DoSSLNegotiation, %lu further handshake failures were not logged", nLeftOut);
        OnError(buffer);
    }
    std::snprintf(buffer, sizeof(buffer),
                  "CHttpClient::DoSSLNegotiation, Failed to perform SSL handshake, SSL_accept:%d SSL_get_error:%d",
                  nResult, nError);
    OnError(buffer);
    LogSSLErrors();
}

void CHttpServer::ReportRequestTooLarge()
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer),
                  "CHttpClient::HandleClient, Request is larger than %u bytes, connection dropped",
                  static_cast<unsigned>(kMaxRequestSize));
    OnError(buffer);
}

void CHttpServer::PostConnection(std::unique_ptr<CHttpConnectionRecord> pRecord)
{
    CThreadPoolRequest request;
    request.m_bDirected = FALSE;
    request.m_nType = CThreadPoolRequest::kWork;
    request.m_pData = pRecord.get();
    // Read before the post: from then on the record is the worker's.
    CConnectionReturns* pReturns = pRecord->m_pReturns;
    if (!m_ThreadPool.GetQueue()->AddRequest(request, kPostWaitMilliseconds, TRUE)) {
        int nError = errno;
        unsigned long nLeftOut = 0;
        if (m_PostFailureLog.Allow(nLeftOut)) {
            if (nLeftOut > 0) {
                OnError(Format("CHttpServer::ListenSocketFunction, %ld further connections were closed unserved",
                               static_cast<long>(nLeftOut)));
            }
            OnError(Format("CHttpServer::ListenSocketFunction, An error occurred posted the request to the thread "
                           "pool, GetLastError:%d",
                           nError));
        }
        return;  // deleting the record closes the connection
    }
    if (pReturns != nullptr) {
        pReturns->Lent();
    }
    pRecord.release();  // the queue and then the worker own it now, and give it back to pReturns
}
