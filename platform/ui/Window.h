#pragma once
// User-interface threads, their message queues and windows. A window is an object with a
// message handler, reached through a handle, so a message posted to a window that is gone
// is dropped instead of reaching freed memory. Every thread gets a queue on first use.
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <memory>
#include <string>
#include <thread>

using HWND = std::uintptr_t;  // 0: no window
constexpr HWND HWND_NONE = 0;

// Message numbers keep their Windows values.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Command identifiers of the platform's standard commands.
constexpr UINT ID_APP_ABOUT = 0xE140;  // 57664
constexpr UINT ID_APP_EXIT = 0xE141;  // 57665
constexpr UINT ID_HELP = 0xE146;  // 57670
constexpr UINT IDOK = 1;
constexpr UINT IDCANCEL = 2;
constexpr UINT IDYES = 6;
constexpr UINT IDNO = 7;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

inline UINT LOWORD(WPARAM w)
{
    return static_cast<UINT>(w & 0xFFFF);
}
inline UINT HIWORD(WPARAM w)
{
    return static_cast<UINT>((w >> 16) & 0xFFFF);
}
inline WPARAM MAKEWPARAM(UINT lo, UINT hi)
{
    return static_cast<WPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}

struct MSG {
    HWND hwnd = HWND_NONE;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class CMessageQueue;
class CWinThread;

// The calling thread's message queue (created on first use).
CMessageQueue& GetCurrentThreadQueue();
// Readable while the calling thread's queue holds a message; for waits that also pump messages.
CWaitable& GetCurrentThreadQueueWaitable();

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Synchronous: runs the handler on the window's own thread and returns its result. Called
// from another thread it waits until that thread has handled the message.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT to the calling thread's queue.
void PostQuitMessage(int nExitCode);
// False when WM_QUIT was taken (its wParam then holds the exit code).
bool GetMessage(MSG& msg);
// Takes a waiting message, if any, without waiting.
bool PeekMessage(MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
// Dispatches every message now waiting in the calling thread's queue; false when WM_QUIT was among them
// (it is put back so that the thread's own loop sees it).
bool PumpWaitingMessages();
// Registers a message number for a name; the same name always gives the same number.
UINT RegisterWindowMessage(const std::string& strName);
// Posts the message to every window of every thread, as the shell's broadcasts ("TaskbarCreated")
// reach every top-level window. Returns the number of windows it was posted to.
int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Replaces the calling thread's idle wait in GetMessage: the hook returns once queueReady is
// readable and may run a desktop toolkit's own events meanwhile. Null restores the plain wait.
using MessageWaitHook = void (*)(CWaitable& queueReady);
void SetCurrentThreadMessageWaitHook(MessageWaitHook hook);

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Makes the window on the calling thread and sends it WM_CREATE; a handler result of -1
    // fails the creation and leaves no window.
    bool CreateWnd(const std::string& strTitle = std::string());
    // Sends WM_DESTROY and removes the handle. Safe to call more than once.
    bool DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    const std::string& GetTitle() const { return m_strTitle; }
    bool ShowWindow(int nCmdShow);
    bool IsWindowVisible() const { return m_bVisible; }
    bool UpdateWindow() { return m_hWnd != HWND_NONE; }
    CWinThread* GetOwnerThread() const { return m_pThread; }
    // Posts WM_TIMER (wParam nIDEvent) to this window every nElapse ms until it is killed or the
    // window is destroyed; setting an identifier again restarts it. Only on the window's own
    // thread. A timer's message comes when no other message waits, and late ones do not pile up.
    bool SetTimer(std::uintptr_t nIDEvent, UINT nElapse);
    bool KillTimer(std::uintptr_t nIDEvent);

    // The window's message handler. The default handles WM_CLOSE (destroys the window) and
    // passes WM_COMMAND to OnCommand.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // True when the command was handled.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);

    static CWnd* FromHandle(HWND hWnd);  // only valid on the window's own thread

protected:
    // Called after WM_DESTROY, when the handle is gone.
    virtual void PostNcDestroy() { }

private:
    HWND m_hWnd = HWND_NONE;
    std::string m_strTitle;
    bool m_bVisible = false;
    CWinThread* m_pThread = nullptr;
};

// A frame window: destroying the main window of a thread ends that thread's message loop.
class CFrameWnd : public CWnd {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A thread with a message loop. The application object is the one that runs on the main thread.
class CWinThread {
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts a thread that runs InitInstance, the message loop (when InitInstance is true) and
    // ExitInstance. With m_bAutoDelete the object deletes itself when the thread ends.
    bool CreateThread();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return m_nExitCode; }
    // Seen first by every message the loop takes; true means handled (not dispatched).
    virtual BOOL PreTranslateMessage(MSG& msg);
    // Commands that no window handled (WM_COMMAND routed from the main window).
    virtual bool OnCmdMsg(UINT nID)
    {
        (void)nID;
        return false;
    }
    // The message loop; returns the WM_QUIT exit code.
    virtual int Run();

    CWnd* m_pMainWnd = nullptr;
    bool m_bAutoDelete = false;

    CMessageQueue& GetQueue();
    bool IsCurrent() const;
    // Signalled (manual reset) once a thread started by CreateThread has left ExitInstance.
    // Not usable with m_bAutoDelete, where the object is gone by then.
    CWaitable& GetEndEvent() { return m_evtEnded; }
    static CWinThread* GetCurrent();  // the CWinThread running on the calling thread, or null

protected:
    int m_nExitCode = 0;

protected:
    void Bind();  // makes this object the calling thread's CWinThread

private:
    CMessageQueue* m_pQueue = nullptr;
    CEvent m_evtEnded{true, false};
    // Kept (not detached) unless m_bAutoDelete, so the object's end waits for the thread's own end:
    // past the end event it still runs its thread-local teardown, and a process that ends meanwhile
    // (a test's last case) was seen to hang in it under Wine.
    std::thread m_thread;
};

// The application object: InitInstance, the loop and ExitInstance on the calling (main) thread.
// ID_APP_EXIT closes the main window.
class CWinApp : public CWinThread {
public:
    CWinApp();
    ~CWinApp() override;
    // Runs the whole application on the calling thread; returns ExitInstance's result.
    int RunApplication();
    bool OnCmdMsg(UINT nID) override;
};

CWinApp* AfxGetApp();
