#include "platform/ui/UiBackend.h"

#include "platform/ui/HeadlessBackend.h"

#include <mutex>

namespace {
std::unique_ptr<IUiBackend>& Backend()
{
    static std::unique_ptr<IUiBackend> backend = std::make_unique<CHeadlessBackend>();
    return backend;
}
}  // namespace

IUiBackend& GetUiBackend()
{
    return *Backend();
}

void SetUiBackend(std::unique_ptr<IUiBackend> backend)
{
    if (backend) {
        Backend() = std::move(backend);
    }
}

std::unique_ptr<IUiBackend> CreateHeadlessBackend()
{
    return std::make_unique<CHeadlessBackend>();
}

int AfxMessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType)
{
    return GetUiBackend().MessageBox(hOwner, strText, strCaption, nType);
}
