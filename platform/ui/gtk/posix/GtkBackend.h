#pragma once
// The desktop user-interface backend on GTK 3 (X11): the notification-area icon is a
// StatusNotifierItem (libayatana-appindicator3; its menu over com.canonical.dbusmenu) with an
// XEmbed tray icon of ours as the library's fallback where no StatusNotifierWatcher runs; menus,
// message boxes and dialogs are GTK widgets. Without either host the icon is refused and the
// backend says why; a host that starts later is told to the program as "TaskbarCreated".
//
// Every GTK call runs on the user-interface thread, the one that created the backend: calls
// from other threads (the scan dialog thread's message box) are carried to it with SendMessage
// to a small window of the backend, so the caller waits for the answer.
//
// GTK and our message loop share that thread through the loop's wait hook: while the thread's
// queue is empty, GetMessage iterates GLib's main context, with the queue's descriptor added as
// one more GLib source so the iteration returns as soon as a message arrives. Our loop stays the
// only loop: menus and message boxes never start a GTK main loop of their own; modal boxes and
// dialogs run our modal loop, which keeps both our messages and GTK's events flowing.
#include "platform/ui/UiBackend.h"

#include <memory>
#include <string>

// Null when no X display can be opened (strWhyNot says so). Call on the user-interface thread.
std::unique_ptr<IUiBackend> CreateGtkBackend(std::string& strWhyNot);
