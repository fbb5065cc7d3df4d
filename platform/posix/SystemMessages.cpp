#include "platform/SystemMessages.h"

// Linux: no system windows, so no system messages; waits are for the object alone.

bool PostSystemMessage(SystemWindow, UINT, WPARAM, LPARAM)
{
    return false;
}

bool IsSystemWindowOfThisThread(SystemWindow)
{
    return false;
}

CSystemMessageWindow::CSystemMessageWindow() = default;
CSystemMessageWindow::~CSystemMessageWindow() = default;

int PumpSystemMessages(const SystemMessageFilter&)
{
    return 0;
}

DWORD WaitForObjectOrSystemMessage(CWaitable& object, DWORD dwMilliseconds)
{
    return WaitForSingleObject(object, dwMilliseconds);
}
