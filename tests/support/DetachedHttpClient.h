#pragma once
// A connection handler bound to a server that is never started: enough for parsing and
// credentials, which need only the settings and the NTLM credentials handle. Basic and NTLM are
// both allowed, as a hostile client would find them. Used by tests and fuzz targets.
#include "http/HttpClient.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"

struct DetachedHttpClient {
    DetachedHttpClient()
    {
        settings.m_bAllowBasic = TRUE;
        settings.m_bAllowNTLM = TRUE;
        server.m_pSettings = &settings;
        server.AcquireSSPI();
        client.m_pServer = &server;
    }
    ~DetachedHttpClient() { server.ReleaseSSPI(); }
    DetachedHttpClient(const DetachedHttpClient&) = delete;
    DetachedHttpClient& operator=(const DetachedHttpClient&) = delete;

    CHttpServerSetting settings;
    CHttpServer server;
    CHttpClient client;
};
