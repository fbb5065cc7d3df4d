// The window's life cycle, the same on both systems; handles, queues and timers are the system's
// (posix/Window.cpp, win32/Window.cpp).
#include "platform/ui/Window.h"

#include "platform/ui/WindowSystem.h"

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (m_hWnd != HWND_NONE) {
        DetachWindowHandle(m_hWnd);
    }
}

bool CWnd::CreateWnd(const std::string& strTitle)
{
    if (m_hWnd != HWND_NONE) {
        return false;
    }
    m_strTitle = strTitle;
    m_pThread = CWinThread::GetCurrent();
    m_hWnd = AttachWindowHandle(this, strTitle);
    if (m_hWnd == HWND_NONE) {
        return false;
    }
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DetachWindowHandle(m_hWnd);
        m_hWnd = HWND_NONE;
        return false;
    }
    return true;
}

bool CWnd::DestroyWindow()
{
    if (m_hWnd == HWND_NONE) {
        return false;
    }
    WindowProc(WM_DESTROY, 0, 0);
    DetachWindowHandle(m_hWnd);
    m_hWnd = HWND_NONE;
    m_bVisible = false;
    PostNcDestroy();
    return true;
}

bool CWnd::ShowWindow(int nCmdShow)
{
    // The program's own windows are never seen: only the state is kept.
    bool bWasVisible = m_bVisible;
    m_bVisible = nCmdShow != SW_HIDE;
    return bWasVisible;
}

bool PumpWaitingMessages()
{
    MSG msg;
    while (PeekMessage(msg)) {
        if (msg.message == WM_QUIT) {
            KeepQuitForLoop(msg);
            return false;
        }
        CWinThread* pThread = CWinThread::GetCurrent();
        if (pThread == nullptr || !pThread->PreTranslateMessage(msg)) {
            DispatchMessage(msg);
        }
    }
    return true;
}
