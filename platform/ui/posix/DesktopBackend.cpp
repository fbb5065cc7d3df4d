// The registry of the desktop backend: its code (linked only into the programs that show
// windows) registers a factory at static initialisation.
#include "platform/ui/UiBackend.h"

namespace {
DesktopBackendFactory g_factory = nullptr;
}

bool RegisterDesktopBackendFactory(DesktopBackendFactory factory)
{
    g_factory = factory;
    return true;
}

std::unique_ptr<IUiBackend> CreateDesktopBackend(std::string& strWhyNot)
{
    if (g_factory == nullptr) {
        strWhyNot = "this program has no desktop backend";
        return nullptr;
    }
    return g_factory(strWhyNot);
}
