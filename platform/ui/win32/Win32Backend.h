#pragma once
// The desktop backend on Windows: the shell's notification area (Shell_NotifyIcon), MessageBox,
// TrackPopupMenu and the system's dialogs. Every call may come from any thread: the system's own
// calls are made on the calling thread (a menu and a dialog belong to the thread that shows them).
//
// Our windows are message-only and the shell's "TaskbarCreated" broadcast reaches top-level
// windows only: the backend keeps one hidden top-level window of its own, on the thread that made
// the backend, that passes the broadcast on to ours (BroadcastMessage), so the tray icon adds
// itself again after the shell restarts.
#include "platform/ui/UiBackend.h"

#include <memory>

// Null when the system refuses the backend's window (no desktop); strWhyNot says why.
std::unique_ptr<IUiBackend> CreateWin32Backend(std::string& strWhyNot);
