#pragma once
// What the window's life cycle and the pump (Window.cpp, both systems) ask of each system's
// windows and queues (posix/Window.cpp, win32/Window.cpp).
#include "platform/ui/Window.h"

#include <string>

// A message sent (not posted) from another thread: the sender waits for the result.
struct SendSlot {
    CEvent evtDone{true, false};
    LRESULT lResult = 0;
};

// A new handle for the window, known to the current thread's queue; HWND_NONE when the system
// has none.
HWND AttachWindowHandle(CWnd* pWnd, const std::string& strTitle);
// The window's handle is let go: no message reaches the object any more, its timers stop.
void DetachWindowHandle(HWND hWnd);
// A WM_QUIT the pump took goes back for the thread's own loop.
void KeepQuitForLoop(const MSG& msg);
