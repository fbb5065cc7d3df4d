// On Windows the desktop backend is the system's own; there is no display to ask for.
#include "platform/ui/UiBackend.h"
#include "platform/ui/win32/Win32Backend.h"

bool RegisterDesktopBackendFactory(DesktopBackendFactory)
{
    return false;  // the system's backend is the only one
}

std::unique_ptr<IUiBackend> CreateDesktopBackend(std::string& strWhyNot)
{
    return CreateWin32Backend(strWhyNot);
}
