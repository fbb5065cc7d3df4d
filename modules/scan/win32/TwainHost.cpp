#include "modules/scan/TwainHost.h"

#include "platform/files/SystemFolders.h"
#include "platform/SystemMessages.h"

#include <cstdint>

// Windows: the machine's manager and its sources speak in the system's windows and messages.
// Where our windows are the system's, the session's window is their parent and the thread's loop
// brings every message. Where they are not (the shared form of platform/Window.cpp), the parent
// is a message-only window of the system's own on the session's thread, and while that thread
// waits for its own queue its system messages are taken too and offered to the source before
// they are dispatched, as a 1.x application's loop does. Every handle the manager and its sources hand over is the
// system's movable memory, which our GlobalFree frees.

namespace {

// The system's MSG: TW_HOSTMESSAGE's fields, then the time and the cursor's place (and room for
// what newer systems add), so a source that reads the whole MSG reads our memory.
struct SystemMessageForm {
    TW_HOSTMESSAGE head;
    std::uint32_t time;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t reserved[3];
};

}  // namespace

struct CTwainHost::State {
    std::unique_ptr<CSystemMessageWindow> pWindow;
    SystemWindow hWindow = 0;  // DAT_PARENT's data points here: the window handle
    MessageOffer offer;
};

namespace {

thread_local CTwainHost::State* t_pAttached = nullptr;

bool OfferSystemMessage(const void* pMessage)
{
    CTwainHost::State* pState = t_pAttached;
    return pState != nullptr && pState->offer && pState->offer(const_cast<void*>(pMessage));
}

// The thread's idle wait: its own queue, and the system's messages meanwhile.
void WaitTakingSystemMessages(CWaitable& queueReady)
{
    for (;;) {
        const DWORD dw = WaitForObjectOrSystemMessage(queueReady, INFINITE);
        if (dw == WAIT_OBJECT_0) {
            return;
        }
        if (dw != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(queueReady, INFINITE);  // the system's wait failed: ours alone
            return;
        }
        PumpSystemMessages(OfferSystemMessage);
    }
}

}  // namespace

CTwainHost::CTwainHost() : m_pState(std::make_unique<State>()) { }

CTwainHost::~CTwainHost()
{
    Detach();
}

std::vector<std::string> CTwainHost::ManagerCandidates(const std::string& strSetting)
{
    if (!strSetting.empty()) {
        return {strSetting};
    }
    // The 64-bit manager first; TWAIN_32.DLL is 32-bit on Windows itself, but 64-bit in Wine.
    const std::string strSystem = GetSystemLibraryFolder();
    return {strSystem + "TWAINDSM.DLL", strSystem + "TWAIN_32.DLL", GetSystemRootFolder() + "TWAIN_32.DLL"};
}

bool CTwainHost::Attach(HWND hWnd, MessageOffer offer)
{
    Detach();
    m_pState->offer = std::move(offer);
    if (IsSystemWindowOfThisThread(hWnd)) {
        // Our windows are the system's: the session's own is the parent, and the thread's loop
        // hands every message of the thread to the session (OfferMessage).
        m_pState->hWindow = hWnd;
        return true;
    }
    m_pState->pWindow = std::make_unique<CSystemMessageWindow>();
    m_pState->hWindow = m_pState->pWindow->GetHandle();
    if (m_pState->hWindow == 0) {
        m_pState->pWindow.reset();
        m_pState->offer = nullptr;
        return false;
    }
    t_pAttached = m_pState.get();
    SetCurrentThreadMessageWaitHook(WaitTakingSystemMessages);
    return true;
}

void CTwainHost::Detach()
{
    if (t_pAttached == m_pState.get()) {
        SetCurrentThreadMessageWaitHook(nullptr);
        t_pAttached = nullptr;
    }
    m_pState->offer = nullptr;
    m_pState->pWindow.reset();
    m_pState->hWindow = 0;
}

TW_MEMREF CTwainHost::GetParentData()
{
    return &m_pState->hWindow;
}

TW_HANDLE CTwainHost::GetEventWindow() const
{
    return reinterpret_cast<TW_HANDLE>(m_pState->hWindow);
}

bool CTwainHost::OfferMessage(const MSG& msg)
{
    // Our own queue's messages are offered as well: a source answers what is not its own with
    // TWRC_NOTDSEVENT, and where our windows are the system's these are the thread's messages.
    if (!m_pState->offer) {
        return false;
    }
    SystemMessageForm form{};
    form.head.hWnd = msg.hwnd;
    form.head.message = msg.message;
    form.head.wParam = msg.wParam;
    form.head.lParam = static_cast<TW_UINTPTR>(msg.lParam);
    return m_pState->offer(&form);
}
