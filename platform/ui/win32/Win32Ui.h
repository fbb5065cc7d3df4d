#pragma once
// The system's user-interface headers beside ours. Our HWND (a number) and MSG name the same
// things as the system's, so the system's are renamed SysHWND and SysMSG while its headers are
// read, and its A/W macros for the calls we name alike are dropped. The system's PostQuitMessage
// and GetUserDefaultLangID have our names: they are declared away (we use neither).
// Include it after our headers.
#include "platform/ui/UiBackend.h"
#include "platform/ui/Window.h"

#define HWND SysHWND
#define MSG SysMSG
#define PostQuitMessage SysPostQuitMessageUnused
#define GetUserDefaultLangID SysGetUserDefaultLangIDUnused
#include "platform/win32/Win32.h"

#include <shellapi.h>
#undef HWND
#undef MSG
#undef PostQuitMessage
#undef GetUserDefaultLangID
#undef PostMessage
#undef SendMessage
#undef GetMessage
#undef PeekMessage
#undef DispatchMessage
#undef RegisterWindowMessage
#undef MessageBox
#undef DefWindowProc
#undef SetDlgItemText
#undef GetDlgItemText
#undef LoadMenu
#undef VerQueryValue

namespace win32 {

inline SysHWND ToSys(HWND hWnd)
{
    return reinterpret_cast<SysHWND>(hWnd);
}
inline HWND FromSys(SysHWND hWnd)
{
    return reinterpret_cast<HWND>(hWnd);
}
// HWND_MESSAGE, whose macro casts to the HWND that now is ours.
inline SysHWND MessageOnlyParent()
{
    return reinterpret_cast<SysHWND>(static_cast<std::intptr_t>(-3));
}

// Registers a window class of this program's (name and window procedure, nothing else); 0 when
// the system refuses it.
ATOM RegisterProgramWindowClass(const wchar_t* pszName, WNDPROC pfnProcedure);

// Modeless dialogs of the calling thread: while listed, the thread's message loop hands their
// keyboard messages (Tab, Enter, Escape) to IsDialogMessage.
void AddDialogWindow(SysHWND hDlg);
void RemoveDialogWindow(SysHWND hDlg);

}  // namespace win32
