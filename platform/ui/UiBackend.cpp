/*
 * Holds the program's single user-interface backend, created as headless on first use.
 */
#include "platform/ui/UiBackend.h"

#include <mutex>

namespace {
std::unique_ptr<IUiBackend>& Backend()
{
    static std::unique_ptr<IUiBackend> backend = CreateHeadlessBackend();
    return backend;
}
}  // namespace

IUiBackend& GetUiBackend()
{
    return *Backend();
}

void SetUiBackend(std::unique_ptr<IUiBackend> backend)
{
    // Null is ignored, keeping the current backend, because GetUiBackend dereferences the pointer
    // unchecked.
    if (backend) {
        Backend() = std::move(backend);
    }
}

int AfxMessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType)
{
    return GetUiBackend().MessageBox(hOwner, strText, strCaption, nType);
}
