// Threads with a message loop, the application object and the windows' default handlers: the same
// on every system. The windows and message queues they run on are the system's (Window.cpp).
#include "platform/ui/Window.h"

#include <system_error>
#include <thread>

namespace {
thread_local CWinThread* t_pCurrentThread = nullptr;
CWinApp* g_pApp = nullptr;
}  // namespace

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_COMMAND:
        if (!OnCommand(wParam, lParam) && m_pThread != nullptr && m_pThread->m_pMainWnd == this) {
            // Commands the main window does not handle go on to its thread (the application).
            m_pThread->OnCmdMsg(LOWORD(wParam));
        }
        return 0;
    default: return 0;
    }
}

bool CWnd::OnCommand(WPARAM, LPARAM)
{
    return false;
}

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        CWinThread* pThread = GetOwnerThread();
        if (pThread != nullptr && pThread->m_pMainWnd == this) {
            // The main frame gone means the thread's (the application's) loop ends.
            pThread->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// ---- threads --------------------------------------------------------------------------------

CWinThread::CWinThread() = default;
CWinThread::~CWinThread()
{
    if (t_pCurrentThread == this) {
        t_pCurrentThread = nullptr;
    }
    if (!m_thread.joinable()) {
        return;
    }
    // Only a thread that has signalled its end is waited for: what is left of it is bounded.
    if (m_thread.get_id() != std::this_thread::get_id() && WaitForSingleObject(m_evtEnded, 0) == WAIT_OBJECT_0) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

void CWinThread::Bind()
{
    t_pCurrentThread = this;
    m_pQueue = &GetCurrentThreadQueue();
}

CMessageQueue& CWinThread::GetQueue()
{
    return *m_pQueue;
}

bool CWinThread::IsCurrent() const
{
    return t_pCurrentThread == this;
}

CWinThread* CWinThread::GetCurrent()
{
    return t_pCurrentThread;
}

BOOL CWinThread::PreTranslateMessage(MSG&)
{
    return FALSE;
}

int CWinThread::Run()
{
    MSG msg;
    while (GetMessage(msg)) {
        if (!PreTranslateMessage(msg)) {
            DispatchMessage(msg);
        }
    }
    m_nExitCode = static_cast<int>(msg.wParam);
    return m_nExitCode;
}

bool CWinThread::CreateThread()
{
    const bool bAutoDelete = m_bAutoDelete;  // read before the thread may have deleted the object
    try {
        std::thread thread([this]() {
            Bind();
            if (InitInstance()) {
                Run();
            }
            ExitInstance();
            t_pCurrentThread = nullptr;
            if (m_bAutoDelete) {
                delete this;
            } else {
                m_evtEnded.SetEvent();
            }
        });
        if (bAutoDelete) {
            thread.detach();  // the object is gone when the thread ends
        } else {
            m_thread = std::move(thread);
        }
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

int CWinApp::RunApplication()
{
    Bind();
    if (InitInstance()) {
        Run();
    }
    return ExitInstance();
}

bool CWinApp::OnCmdMsg(UINT nID)
{
    if (nID == ID_APP_EXIT && m_pMainWnd != nullptr) {
        SendMessage(m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}
