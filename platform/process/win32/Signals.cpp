// Ctrl+C, Ctrl+Break and the console's closing, logoff and shutdown: the system runs the
// handler on a thread of its own, once per event.
#include "platform/process/Signals.h"

#include "platform/win32/Win32.h"

#include <utility>

namespace {
std::function<void()> g_onTerminate;

BOOL WINAPI OnConsoleEvent(DWORD dwEvent)
{
    switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: g_onTerminate(); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process as soon as this returns: it waits here while the normal
        // shutdown runs, and the process's end takes this thread with it.
        g_onTerminate();
        ::Sleep(INFINITE);
        return TRUE;
    default: return FALSE;
    }
}
}  // namespace

bool InstallTerminationHandler(std::function<void()> onTerminate)
{
    g_onTerminate = std::move(onTerminate);
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
}
