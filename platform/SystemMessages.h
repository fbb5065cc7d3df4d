#pragma once
// The system's own windows and message queue, the language of code of others that runs inside our
// process (TWAIN managers and data sources on Windows). Our windows and queues
// (platform/ui/Window.h) are not theirs. Linux has none of these: nothing can be posted there,
// nothing arrives, and a system window has no handle.
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <cstdint>
#include <functional>

using SystemWindow = std::uintptr_t;  // the system's window handle; 0: none

// Posts to a system window; 0 posts to the calling thread's system queue. False when it cannot.
bool PostSystemMessage(SystemWindow hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Whether the handle is a window of the system's own that belongs to the calling thread (where
// our windows are the system's, theirs are).
bool IsSystemWindowOfThisThread(SystemWindow hWnd);

// A hidden (message-only) window of the system's own on the calling thread, for peers that want
// a window to post to (a TWAIN manager's and its source's parent). Destroyed with the object.
class CSystemMessageWindow {
public:
    CSystemMessageWindow();
    ~CSystemMessageWindow();
    CSystemMessageWindow(const CSystemMessageWindow&) = delete;
    CSystemMessageWindow& operator=(const CSystemMessageWindow&) = delete;

    SystemWindow GetHandle() const { return m_hWnd; }

private:
    SystemWindow m_hWnd = 0;
};

// Sees a system message of the calling thread (a pointer to the system's MSG) before it is
// dispatched; true: it was the filter's own and is not dispatched.
using SystemMessageFilter = std::function<bool(const void* pSystemMessage)>;

// Takes every system message now waiting for the calling thread, offers each to the filter and
// dispatches the ones it leaves. Returns how many it took.
int PumpSystemMessages(const SystemMessageFilter& filter);

// Waits until the object is signalled (WAIT_OBJECT_0) or a system message is waiting for the
// calling thread (WAIT_OBJECT_0 + 1), at most dwMilliseconds (WAIT_TIMEOUT).
DWORD WaitForObjectOrSystemMessage(CWaitable& object, DWORD dwMilliseconds);
