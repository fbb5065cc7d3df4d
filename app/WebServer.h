#pragma once
// The life of the web server on the server host thread: start-up, the settings report, the wait
// and the shutdown report; the command that stops it.
#include "http/HttpServerSetting.h"
#include "platform/Types.h"

#include <functional>

class CWinApp;
class CZavoHttpServer;

// The one server object; created by RunWebServer and never deleted while the process runs.
extern CZavoHttpServer* g_pWebServer;

// The connection handler each pool worker gets. The application sets its own (the gateway's
// CZavoHttpClient) before the server host thread starts; until then it is CHttpClient.
void SetHttpClientFactory(CHttpClientFactory factory);
// Called on the settings after this system's values are set and before the server starts, so a
// test can shorten timeouts or point at its own certificate. Empty: nothing is changed.
void SetWebServerSettingsAdjuster(std::function<void(CHttpServerSetting&)> adjust);

// Called on the server host thread once the server serves (report written, workers started),
// right before it waits for the end; lets a test know when to talk to it. Empty: none.
void SetWebServerServingCallback(std::function<void()> onServing);

// Runs the whole server life on the calling thread: TRUE after an orderly shutdown, FALSE when
// start-up failed (the caller then posts ID_STOP_WEB_SERVER to the main window).
BOOL RunWebServer(CWinApp* pApp);
// ID_STOP_WEB_SERVER: stops the server and posts ID_APP_EXIT to the application's main window.
void OnStopWebServer();
