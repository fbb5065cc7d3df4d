// Nothing to wait for on Linux: SIGTERM, handled in Signals.cpp, is the request to end.
#include "platform/process/ExitRequest.h"

bool InstallExitRequestHandler(std::function<void()> /*onRequest*/)
{
    return true;
}

bool SendExitRequest(std::string& strWhyNot)
{
    // The single-instance lock records no process, so there is no copy to name here.
    strWhyNot = "--quit is for Windows; on Linux end Zavo with Exit in its tray icon's menu, or with SIGTERM";
    return false;
}
