// Nothing to wait for on Linux: SIGTERM, handled in Signals.cpp, is the request to end.
#include "platform/process/ExitRequest.h"

bool InstallExitRequestHandler(std::function<void()> /*onRequest*/)
{
    return true;
}
