#include "platform/SystemMessages.h"

#include "platform/win32/Win32.h"

namespace {

constexpr const wchar_t* kClassName = L"ZavoSystemMessageWindow";

HINSTANCE ThisModule()
{
    // The file this code is in (the program or a data source DLL), which registers its own class.
    HMODULE h = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &h);
    return h;
}

bool RegisterOnce()
{
    static const bool s_bRegistered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ThisModule();
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return s_bRegistered;
}

}  // namespace

bool PostSystemMessage(SystemWindow hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(reinterpret_cast<HWND>(hWnd), message, wParam, lParam) != FALSE;
}

bool IsSystemWindowOfThisThread(SystemWindow hWnd)
{
    HWND h = reinterpret_cast<HWND>(hWnd);
    return hWnd != 0 && ::IsWindow(h) && ::GetWindowThreadProcessId(h, nullptr) == ::GetCurrentThreadId();
}

CSystemMessageWindow::CSystemMessageWindow()
{
    if (!RegisterOnce()) {
        return;
    }
    // Message-only: it needs no desktop (there is none for a service, nor for Wine without a
    // display) and takes posted messages all the same.
    HWND h = ::CreateWindowExW(0, kClassName, L"Zavo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    m_hWnd = reinterpret_cast<SystemWindow>(h);
}

CSystemMessageWindow::~CSystemMessageWindow()
{
    if (m_hWnd != 0) {
        ::DestroyWindow(reinterpret_cast<HWND>(m_hWnd));
    }
}

int PumpSystemMessages(const SystemMessageFilter& filter)
{
    int nTaken = 0;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++nTaken;
        if (msg.message == WM_QUIT) {
            // Not ours to take: the thread's own loop ends on its own queue's quit.
            continue;
        }
        if (filter && filter(&msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return nTaken;
}

DWORD WaitForObjectOrSystemMessage(CWaitable& object, DWORD dwMilliseconds)
{
    HANDLE h = object.GetFd();
    const DWORD dw = ::MsgWaitForMultipleObjectsEx(1, &h, dwMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (dw == WAIT_OBJECT_0) {
        object.TryAcquire();  // the system's wait took the signal already
        return WAIT_OBJECT_0;
    }
    if (dw == WAIT_OBJECT_0 + 1 || dw == WAIT_TIMEOUT) {
        return dw;
    }
    return WAIT_FAILED;
}
