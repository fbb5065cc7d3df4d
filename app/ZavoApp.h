#pragma once
// The application object: start-up in a fixed order, the hidden main frame, the server host
// thread, and the shutdown that releases everything in the reverse order.
#include "platform/ui/Window.h"

#include <atomic>

constexpr UINT ID_STOP_WEB_SERVER = 0x8001;

class CZavoApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    bool OnCmdMsg(UINT nID) override;

    void LoadModules();
    // What the modules still wait for after their construction (the scan dialog), once the
    // server host thread has been started.
    void FinishStartingModules();
    void UnloadModules();

    // Ends the application as a confirmed Exit would, from any thread (termination signals).
    void RequestExit();

private:
    static unsigned WebServerThreadProc(HWND hMainWnd);
    // Exit status: 0 after a normal run (or a refused second copy), 1 when start-up failed
    // (the log could not be opened, the frame or icon not created, the server did not start).
    static std::atomic<int> s_nFailureStatus;
    // What the process ends with when it is ended past the exit deadline.
    static int ExitStatus();
};

// Runs the application object on the calling thread; handles the command-line switches that
// end at once (--help, --version) and chooses the user-interface backend.
int RunZavo(CZavoApp& app, int argc, char** argv);
