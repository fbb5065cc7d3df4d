#include "modules/scan/TwainHost.h"

#include "platform/ActionLog.h"
#include "platform/GlobalMemory.h"
#include "platform/process/Process.h"

// Linux: our manager posts the source's events to our window through the binding, and every
// block it hands over is our own movable memory, freed by us with GlobalFree; its notes go to
// our action log.

namespace {

constexpr const char* kManagerFileName = "libzavo-twain-dsm.so";

TW_BOOL HostPostMessage(TW_UINTPTR hWnd, TW_UINT32 message, TW_UINTPTR wParam, TW_UINTPTR lParam)
{
    return PostMessage(static_cast<HWND>(hWnd), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) ? 1
                                                                                                                   : 0;
}

TW_HANDLE HostMemAllocate(TW_UINT32 nBytes)
{
    return GlobalAlloc(GHND, nBytes);
}

void HostMemFree(TW_HANDLE hMemory)
{
    GlobalFree(static_cast<HGLOBAL>(hMemory));
}

TW_MEMREF HostMemLock(TW_HANDLE hMemory)
{
    return GlobalLock(static_cast<HGLOBAL>(hMemory));
}

void HostMemUnlock(TW_HANDLE hMemory)
{
    GlobalUnlock(static_cast<HGLOBAL>(hMemory));
}

// The manager's notes (a scanner listing that did not answer ...) go to the action log.
void HostLog(const char* pszText)
{
    LogError(std::string("TWAIN manager, ") + pszText);
}

}  // namespace

struct CTwainHost::State {
    TW_HOSTBINDING binding{};
    MessageOffer offer;
};

CTwainHost::CTwainHost() : m_pState(std::make_unique<State>()) { }
CTwainHost::~CTwainHost() = default;

std::vector<std::string> CTwainHost::ManagerCandidates(const std::string& strSetting)
{
    return {strSetting.empty() ? GetModuleFolder() + kManagerFileName : strSetting};
}

bool CTwainHost::Attach(HWND hWnd, MessageOffer offer)
{
    m_pState->binding =
        TW_HOSTBINDING{hWnd, HostPostMessage, HostMemAllocate, HostMemFree, HostMemLock, HostMemUnlock, HostLog, 0};
    // The dialog sets aside a command whose device is still opening and serves the others meanwhile.
    m_pState->binding.Options = TWHB_DEFEROPEN;
    m_pState->offer = std::move(offer);
    return true;
}

void CTwainHost::Detach()
{
    m_pState->offer = nullptr;
}

TW_MEMREF CTwainHost::GetParentData()
{
    return &m_pState->binding;
}

TW_HANDLE CTwainHost::GetEventWindow() const
{
    return reinterpret_cast<TW_HANDLE>(m_pState->binding.hWnd);
}

bool CTwainHost::OfferMessage(const MSG& msg)
{
    if (!m_pState->offer) {
        return false;
    }
    TW_HOSTMESSAGE message{};
    message.hWnd = msg.hwnd;
    message.message = msg.message;
    message.wParam = msg.wParam;
    message.lParam = static_cast<TW_UINTPTR>(msg.lParam);
    return m_pState->offer(&message);
}
