#pragma once
// The configuration record of the HTTP server. RunWebServer fills it with this system's values.
#include "net/RuntimeFactory.h"
#include "platform/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CHttpDirectory;
class CThreadPoolClient;

// The kind of connection handler the pool creates for each worker, for example
// RuntimeClassOf<CZavoHttpClient, CThreadPoolClient>().
using CHttpClientFactory = CRuntimeFactory<CThreadPoolClient>;

enum : int {
    SSL_NONE = 0,
    SSL_V2 = 1,
    SSL_V3 = 2,
    SSL_V2_OR_V3 = 3,
    TLS_V1 = 4,
};

// A MIME table; no answer of this system consults it.
class CHttpMimeManager {
public:
    virtual ~CHttpMimeManager() = default;
};
class CHttpIniMimeManager : public CHttpMimeManager { };

class CHttpServerSetting {
public:
    CHttpServerSetting();
    virtual ~CHttpServerSetting();
    CHttpServerSetting(const CHttpServerSetting&) = delete;
    CHttpServerSetting& operator=(const CHttpServerSetting&) = delete;

    void FreeVirtualDirs();
    // Sets m_strLocalAddress, and m_bUseLocalAddress when the text is not empty.
    void SetBindAddress(const std::string& strAddress);

    std::uint16_t m_wListenPort = 80;
    std::vector<CHttpDirectory*> m_VirtualDirs;  // owned
    BOOL m_bUseLocalAddress = FALSE;
    BOOL m_bPreferIPv6 = FALSE;
    std::string m_strLocalAddress;
    DWORD m_dwIdleTimeout = 30000;
    std::string m_strServerName = "Zavo";
    CHttpClientFactory m_pClientClass;
    std::string m_strLogonUser;
    std::string m_strLogonPassword;
    int m_nThreadCount = 10;
    BOOL m_bReverseLookup = FALSE;
    DWORD m_dwWriteTimeout = 10000;
    BOOL m_bRecycleThreads = FALSE;
    DWORD m_dwRecycleMinutes = 120;
    CHttpMimeManager* m_pMimeManager = nullptr;  // owned by RunWebServer
    BOOL m_bUseIOCPQueue = FALSE;
    BOOL m_bKeepAlives = TRUE;
    BOOL m_bExpireImmediately = FALSE;
    BOOL m_bAllowDelete = FALSE;
    DWORD m_dwCGIBufferSize = 4096;
    BOOL m_bAllowAnonymous = TRUE;
    BOOL m_bAllowBasic = TRUE;
    BOOL m_bAllowNTLM = FALSE;
    BOOL m_bAllowPassthrough = TRUE;
    BOOL m_bCacheISAPI = TRUE;
    // No request of this system reaches ISAPI extensions or CGI programs.
    void* m_pISAPIManager = nullptr;
    void* m_pISAPI = nullptr;
    void* m_pCGI = nullptr;
    int m_nSSLProtocol = SSL_NONE;
    std::string m_strCertificateFile = "ZAVO.pem";
    std::string m_strPrivateKeyFile;
    BOOL m_bReuseSSLSessions = TRUE;
    DWORD m_dwSSLSessionTimeout = 300;
    DWORD m_dwSSLNegotiationTimeout = 10000;
    // Refused requests whose entries are written in full each second; the rest are counted.
    unsigned m_nRefusalsLoggedPerSecond = 5;
    std::string m_strRandomFile;
};
