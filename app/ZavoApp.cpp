#include "app/ZavoApp.h"

#include "app/BuiltInModules.h"
#include "app/ExitDeadline.h"
#include "app/ServerCertificate.h"
#include "app/SingleInstanceGuard.h"
#include "app/StartupOptions.h"
#include "app/WebServer.h"
#include "app/ZavoAppMainFrame.h"
#include "app/ZavoHttpServer.h"
#include "gateway/ClientToken.h"
#include "gateway/GatewaySettings.h"
#include "gateway/ModuleRegistry.h"
#include "gateway/ZavoHttpClient.h"
#include "net/TlsLibrary.h"
#include "platform/ActionLog.h"
#include "platform/AppVersionInfo.h"
#include "platform/process/Console.h"
#include "platform/process/ExitRequest.h"
#include "platform/process/Process.h"
#include "platform/files/Profile.h"
#include "platform/process/Signals.h"
#include "platform/Thread.h"
#include "platform/ui/UiBackend.h"

#include <atomic>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<HWND> g_hMainWnd{HWND_NONE};
}

std::atomic<int> CZavoApp::s_nFailureStatus{0};

BOOL CZavoApp::InitInstance()
{
    *g_bInteractiveMode = true;

    if (g_pInstanceGuard->IsAnotherInstanceRunning()) {
        // The log is not open yet: this entry is dropped and the second copy ends unseen.
        LogError("Zavo cannot run because another instance is running.\nPlease reboot your computer to try again.");
        return FALSE;
    }
    if (!OpenActionLog()) {
        s_nFailureStatus = 1;
        return FALSE;
    }
    // The guard was made before the log existed; why its lock left the session folder is told now.
    if (!g_pInstanceGuard->GetLockFallbackReason().empty()) {
        LogInfo(g_pInstanceGuard->GetLockFallbackReason());
    }
    LoadClientTokenKey();
    // The deployment settings come from the profile and are complete before any thread reads them.
    GetAppProfile().SetPath(GetProcessProfilePath());
    LoadGatewaySettings();

    auto* pFrame = new CZavoAppMainFrame();
    if (!pFrame->CreateWnd("Zavo - Ledgro Desktop Client")) {
        delete pFrame;
        s_nFailureStatus = 1;
        return FALSE;
    }
    m_pMainWnd = pFrame;
    pFrame->ShowWindow(SW_HIDE);
    pFrame->UpdateWindow();
    g_hMainWnd = pFrame->GetSafeHwnd();

    LoadModules();
    // A user's first start makes the user's own certificate before the server looks for one.
    PrepareServerCertificate(GetGatewaySettings().EndpointHostName);

    SetHttpClientFactory(RuntimeClassOf<CZavoHttpClient, CThreadPoolClient>());
    HWND hMainWnd = pFrame->GetSafeHwnd();
    CThread::StartDetached([hMainWnd]() { return WebServerThreadProc(hMainWnd); });
    // The browsers' databases and the modules' own start-up waits come after the endpoint's
    // start, which they must not delay.
    TrustNewBrowserProfiles(GetGatewaySettings().EndpointHostName);
    FinishStartingModules();
    return TRUE;
}

unsigned CZavoApp::WebServerThreadProc(HWND hMainWnd)
{
    if (!RunWebServer(AfxGetApp())) {
        s_nFailureStatus = 1;
        // A server that cannot start ends the application on the user-interface thread, so the
        // frame, the icon and the modules are released in the normal order.
        PostMessage(hMainWnd, WM_COMMAND, ID_STOP_WEB_SERVER, 0);
    }
    return 0;
}

bool CZavoApp::OnCmdMsg(UINT nID)
{
    if (nID == ID_STOP_WEB_SERVER) {
        OnStopWebServer();
        return true;
    }
    return CWinApp::OnCmdMsg(nID);
}

int CZavoApp::ExitInstance()
{
    ArmExitDeadline(ExitStatus);
    g_hMainWnd = HWND_NONE;
    if (g_pWebServer != nullptr) {
        g_pWebServer->Stop();
    }
    CleanUpTlsLibrary();
    if (g_pModuleRegistry != nullptr) {
        UnloadModules();
    }
    int nResult = CWinApp::ExitInstance();
    // A start that failed must not look like a normal end to whoever started the program.
    return s_nFailureStatus != 0 ? s_nFailureStatus.load() : nResult;
}

int CZavoApp::ExitStatus()
{
    return s_nFailureStatus.load();
}

void CZavoApp::LoadModules()
{
    g_pModuleRegistry = new CZavoModuleRegistry();
    // Registration order is the enumeration order that getZavoInformation reports.
    std::vector<std::unique_ptr<CZavoModule>> modules = MakeBuiltInModules(*g_pModuleRegistry);
    for (auto& pModule : modules) {
        std::string strName = pModule->GetModuleName();
        g_pModuleRegistry->Register(std::move(pModule));
        LogInfo("Loaded Zavo Module: " + strName);
    }
}

void CZavoApp::FinishStartingModules()
{
    for (CZavoModule* pModule : g_pModuleRegistry->Enumerate()) {
        pModule->FinishStarting();
    }
}

void CZavoApp::UnloadModules()
{
    if (g_pModuleRegistry == nullptr) {
        return;
    }
    g_pModuleRegistry->Clear([](CZavoModule& module) { LogInfo("Unloaded Zavo Module: " + module.GetModuleName()); });
    delete g_pModuleRegistry;
    g_pModuleRegistry = nullptr;
}

void CZavoApp::RequestExit()
{
    // Signals, Ctrl+C and logoff end Zavo even when the shutdown they start is held.
    ArmExitDeadline(ExitStatus);
    HWND hWnd = g_hMainWnd.load();
    if (hWnd != HWND_NONE) {
        PostMessage(hWnd, WM_CLOSE, 0, 0);
    }
}

int RunZavo(CZavoApp& app, int argc, char** argv)
{
    StartupOptions options = ParseStartupOptions(argc, argv);
    // On Windows the program has no console of its own: what a command line asks for is
    // printed to the console it was typed in, and a headless run logs and stops there too.
    if (options.bShowHelp || options.bShowVersion || options.bHeadless || !options.strError.empty()) {
        AttachParentConsole();
    }
    if (options.bShowHelp) {
        std::fputs(StartupHelpText(), stdout);
        return 0;
    }
    if (options.bShowVersion) {
        std::printf("zavo %s\n", CAppVersionInfo().GetProductVersion().c_str());
        return 0;
    }
    if (!options.strError.empty()) {
        std::fprintf(stderr, "zavo: %s\nTry 'zavo --help'.\n", options.strError.c_str());
        return 2;
    }
    SelectUiBackend(options.bHeadless);
    // Termination signals end the process through the normal shutdown path, without asking.
    InstallTerminationHandler([&app]() { app.RequestExit(); });
    // The installer's request before it replaces or removes the program's files: the same end.
    InstallExitRequestHandler([&app]() { app.RequestExit(); });
    int code = app.RunApplication();
    // Threads that own themselves (the server host thread) may still be writing their last
    // entry; every entry is flushed already, so the process ends here without static teardown.
    std::fflush(nullptr);
    EndProcessNow(code);
}
