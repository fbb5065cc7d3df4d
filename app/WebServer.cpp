/*
 * Configures the local HTTPS server and runs it on the calling thread until it is stopped.
 * RunWebServer fills a settings record, lets the adjuster change it, starts the server, logs the
 * settings and then blocks in Wait. OnStopWebServer ends that wait through g_pWebServer and asks
 * the main window to exit. The client factory, the adjuster and the serving callback are hooks
 * that RunWebServer reads once per run, so they must be set before it gets to them.
 */
#include "app/WebServer.h"

#include "app/ServerCertificate.h"
#include "app/ZavoHttpServer.h"
#include "gateway/GatewaySettings.h"
#include "http/HttpClient.h"
#include "net/ThreadPoolClient.h"
#include "net/TlsLibrary.h"
#include "platform/ActionLog.h"
#include "platform/process/Process.h"
#include "platform/files/Profile.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

// Null until the first RunWebServer makes the server. The object is then kept after a stop or a
// failed start, and a later run uses it again.
CZavoHttpServer* g_pWebServer = nullptr;

namespace {

// Guards the three hooks below. It is held only while one is copied or replaced, not while one
// runs, so a hook may call the setters without a deadlock.
std::mutex g_hookLock;
CHttpClientFactory g_clientFactory = RuntimeClassOf<CHttpClient, CThreadPoolClient>();
std::function<void(CHttpServerSetting&)> g_adjustSettings;
std::function<void()> g_onServing;

CHttpClientFactory GetClientFactory()
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    return g_clientFactory;
}

std::function<void(CHttpServerSetting&)> GetAdjuster()
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    return g_adjustSettings;
}

// Null for a value that has no text; ReportSettings then leaves the line out.
const char* ProtocolLine(int nProtocol)
{
    switch (nProtocol) {
    case SSL_V2: return "Server will use SSL v2 protocol";
    case SSL_V3: return "Server will use SSL v3 protocol";
    case SSL_V2_OR_V3: return "Server will use SSL v3 protocol (downgrading to V2 if necessary)";
    case TLS_V1: return "Server will use TLS v1 protocol";
    default: return nullptr;
    }
}

// Called once the server has started, with the adjuster's changes already in the record, so the
// log shows the values the server was given and not the defaults. The logon user and password are
// not among them.
void ReportSettings(const CHttpServerSetting& s)
{
    LogInfo(FormatText("Listening for incoming connections on port %d", s.m_wListenPort));
    if (s.m_bReverseLookup) {
        LogInfo("Reverse DNS lookups will be performed on client requests");
    }
    if (s.m_bUseLocalAddress) {
        LogInfo("Binding to local address: " + s.m_strLocalAddress);
    }
    LogInfo(s.m_bPreferIPv6 ? "Will default to IPv6 if explicit local address is not specified"
                            : "Will default to IPv4 if explicit local address is not specified");
    // The casts give %d the int it expects.
    LogInfo(FormatText("Client idle timeout: %d ms", static_cast<int>(s.m_dwIdleTimeout)));
    LogInfo(FormatText("Client write timeout: %d ms", static_cast<int>(s.m_dwWriteTimeout)));
    LogInfo("Configured Server Name: " + s.m_strServerName);
    LogInfo(FormatText("Thread pool size: %d", s.m_nThreadCount));
    if (s.m_bRecycleThreads) {
        LogInfo(FormatText("Threads in the thread pool will be recycled every %d minute(s)",
                       static_cast<int>(s.m_dwRecycleMinutes)));
    }
    LogInfo(s.m_bUseIOCPQueue ? "Using IOCP Thread pool queue" : "Using Directed Thread pool queue");
    if (s.m_bKeepAlives) {
        LogInfo("Using Keep Alives");
    }
    if (s.m_bExpireImmediately) {
        LogInfo("Reponses will be marked with an immediate \"Expires\" header");
    }
    LogInfo(s.m_bAllowDelete ? "HTTP DELETE verb will be allowed" : "HTTP DELETE verb will not be allowed");
    LogInfo(FormatText("CGI Response Buffer size: %d", static_cast<int>(s.m_dwCGIBufferSize)));
    LogInfo("ISAPI support is provided in this configuration");
    LogInfo(s.m_bCacheISAPI ? "ISAPI dlls will be cached in memory" : "ISAPI dlls will not be cached in memory");
    LogInfo(s.m_bAllowAnonymous ? "Anonymous Connections allowed" : "Anonymous Connections are not allowed");
    if (s.m_bAllowBasic) {
        LogInfo("Basic Authentication allowed");
    }
    if (s.m_bAllowNTLM) {
        LogInfo("NTLM Authentication allowed");
    }
    LogInfo(s.m_bAllowPassthrough ? "Passthrough Authentication will be allowed"
                                  : "Passthrough Authentication is not allowed");
    // With SSL_NONE none of the lines on certificate, key, timeouts and sessions are written.
    if (s.m_nSSLProtocol != SSL_NONE) {
        if (const char* pszLine = ProtocolLine(s.m_nSSLProtocol)) {
            LogInfo(pszLine);
        }
        LogInfo("Server certificate is " + s.m_strCertificateFile);
        if (!s.m_strPrivateKeyFile.empty()) {
            LogInfo("Private key is " + s.m_strPrivateKeyFile);
        }
        if (!s.m_strRandomFile.empty()) {
            LogInfo("OpenSSL Randomness file is " + s.m_strRandomFile);
        }
        LogInfo(
            FormatText("SSL Negotiation timeout will be %d milliseconds", static_cast<int>(s.m_dwSSLNegotiationTimeout)));
        if (s.m_bReuseSSLSessions) {
            LogInfo("SSL Sessions can be reused");
            LogInfo(FormatText("SSL Session timeout will be %d seconds", static_cast<int>(s.m_dwSSLSessionTimeout)));
        } else {
            LogInfo("SSL Sessions can not be reused");
        }
    }
}

}  // namespace

void SetHttpClientFactory(CHttpClientFactory factory)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_clientFactory = std::move(factory);
}

void SetWebServerSettingsAdjuster(std::function<void(CHttpServerSetting&)> adjust)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_adjustSettings = std::move(adjust);
}

// The callback runs on the thread that is in RunWebServer, after the workers have started and
// before Wait. The server's lock is held meanwhile, so a slow callback also holds up a Stop from
// another thread.
void SetWebServerServingCallback(std::function<void()> onServing)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_onServing = std::move(onServing);
}

BOOL RunWebServer(CWinApp* pApp)
{
    (void)pApp;
    // Sockets need no start-up here; a write to a closed peer must fail, not end the process.
    sys::IgnoreBrokenPipe();

    // The profile: zavo.ini beside the program, or the file the command line names.
    CProfile& profile = GetAppProfile();
    // Must come before the GetProfileInt calls below, which read from this file.
    profile.SetPath(GetProcessProfilePath());

    // This system's settings.
    auto pSettings = std::make_unique<CHttpServerSetting>();
    // The server is started with a pointer to this record, so pSettings has to live until Wait has
    // returned.
    CHttpServerSetting& s = *pSettings;
    s.FreeVirtualDirs();
    s.m_wListenPort = kZavoEndpointPort;
    s.SetBindAddress(std::string());
    s.m_pClientClass = GetClientFactory();
    s.m_bReverseLookup = FALSE;
    s.m_bPreferIPv6 = FALSE;
    s.m_strServerName = "Zavo";
    s.m_strLogonUser.clear();
    s.m_strLogonPassword.clear();
    s.m_nThreadCount = 10;
    s.m_bRecycleThreads = FALSE;
    s.m_bUseIOCPQueue = FALSE;
    s.m_bKeepAlives = FALSE;
    s.m_bExpireImmediately = TRUE;
    s.m_bAllowDelete = FALSE;
    s.m_bAllowAnonymous = TRUE;
    s.m_bAllowBasic = TRUE;
    s.m_bAllowNTLM = TRUE;
    s.m_bAllowPassthrough = TRUE;
    // Looked up anew at each run. A certificate that PrepareServerCertificate makes is found only
    // if that has run before this point.
    s.m_strCertificateFile = GetServerCertificateFile();
    s.m_nSSLProtocol = SSL_V2_OR_V3;
    s.m_strPrivateKeyFile.clear();
    s.m_strRandomFile.clear();
    s.m_bReuseSSLSessions = TRUE;

    // Comes before the server object is made, so a failure here has nothing to stop.
    if (!StartTlsLibrary()) {
        LogError("Failed to create SSL critical sections");
        return FALSE;
    }

    auto pMimeManager = std::make_unique<CHttpIniMimeManager>();
    // The record only borrows the manager; pMimeManager owns it and must live as long as the
    // server uses the record.
    s.m_pMimeManager = pMimeManager.get();
    // Caching is on when the profile has no such entry, and for any value but 0.
    s.m_bCacheISAPI = profile.GetProfileInt("ISAPI", "Cache", 1) != 0 ? TRUE : FALSE;
    // At least one refused request a second is written in full.
    s.m_nRefusalsLoggedPerSecond =
        static_cast<unsigned>(std::max(1, profile.GetProfileInt("Log", "RefusedPerSecond", 5)));

    // Runs last, so it can override everything set above, the port and the values from the profile
    // included.
    if (auto adjust = GetAdjuster()) {
        adjust(s);
    }

    LogInfo("Web server is starting...");
    if (g_pWebServer == nullptr) {
        g_pWebServer = new CZavoHttpServer();
    }
    if (!g_pWebServer->Start(pSettings.get())) {
        LogError("Failed to start up the web server");
        // The listener has ended; the record must outlive nothing else.
        g_pWebServer->Stop();
        return FALSE;
    }
    // Held from here through Wait, so a Stop that comes at once (an Exit right after the start)
    // waits for Wait to reap the listener instead of reaping it first and leaving Wait nothing.
    CSingleLock serving(g_pWebServer->m_csServer);
    ReportSettings(s);
    // The server is announced as serving only when its workers have started; if they fail, it is
    // stopped and the serving callback is not called.
    if (!g_pWebServer->m_ThreadPool.WaitForWorkersStarted()) {
        LogError("Failed to get Staus from ThreadPool");
        g_pWebServer->Stop();
        return FALSE;
    }
    std::function<void()> onServing;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        onServing = g_onServing;
    }
    if (onServing) {
        onServing();
    }
    // Serving: the host thread waits here until the server is stopped.
    g_pWebServer->Wait();
    LogInfo("Web server has shut down...");
    // pMimeManager was declared after pSettings and so is destroyed before it; clearing the
    // pointer keeps the record from naming a manager that is gone.
    s.m_pMimeManager = nullptr;
    return TRUE;
}

void OnStopWebServer()
{
    LogInfo("Received request to shut down the Zavo Web Server");
    // Null when the request comes before RunWebServer has made the server; the exit command below
    // is still posted.
    if (g_pWebServer != nullptr) {
        g_pWebServer->Stop();
    }
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd != nullptr) {
        // Posted, not sent, so this thread does not wait for the window to handle the exit.
        // Without an application or a main window only the server is stopped.
        PostMessage(pApp->m_pMainWnd->GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0);
    }
}
