#include "platform/ui/Window.h"

#include "platform/ui/WindowSystem.h"

#include "platform/ThreadEnd.h"

#include "platform/ui/win32/Win32Ui.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Windows and queues are the system's: each CWnd is a message-only window of our class (the
// program's windows are never seen, and such windows need no display), its handle is the
// system's, and the system drops what is posted to a window that is gone. The shell's broadcasts
// reach top-level windows only: the desktop backend passes "TaskbarCreated" on to ours.
//
// Only the program's own message numbers reach a CWnd's handler (WM_NULL, WM_CLOSE, WM_COMMAND,
// WM_TIMER and everything from WM_USER up); the system's housekeeping messages go to its default
// procedure, since our handlers answer 0 to what they do not know.
//
// A message sent from another thread keeps the program's order (after what that thread posted
// before) instead of the system's, which runs sent messages ahead of posted ones: it waits in the
// target thread's own list and a posted wake-up with its sequence number runs it, also from the
// system's modal loops (message boxes, menus), which dispatch posted messages to our procedure.
// A waiting sender gets 0 when the window is destroyed or its thread ends first.
//
// The queue's waitable (for waits that also pump) is an event our posts set; the thread clears it
// whenever it finds its queue empty.

class CMessageQueue {
public:
    struct Sent {
        std::uint64_t nSeq;
        MSG msg;
        std::shared_ptr<SendSlot> slot;
    };

    explicit CMessageQueue(DWORD dwThreadId) : m_dwThreadId(dwThreadId) { }

    DWORD ThreadId() const { return m_dwThreadId; }
    CEvent& ReadyEvent() { return m_evtReady; }

    bool PushSent(Sent sent)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) {
            return false;
        }
        m_sent.push_back(std::move(sent));
        return true;
    }

    // The oldest sent message up to nSeq, if any.
    bool TakeSent(std::uint64_t nUpTo, Sent& sent)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sent.empty() || m_sent.front().nSeq > nUpTo) {
            return false;
        }
        sent = std::move(m_sent.front());
        m_sent.pop_front();
        return true;
    }

    // Senders to a window that is gone (or, with HWND_NONE, to any window: the thread ends) get 0.
    void FailSent(HWND hWnd, std::uint64_t nSeq = 0)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if ((hWnd == HWND_NONE || it->msg.hwnd == hWnd) && (nSeq == 0 || it->nSeq == nSeq)) {
                it->slot->evtDone.SetEvent();
                it = m_sent.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bClosed = true;
        }
        FailSent(HWND_NONE);
    }

    std::vector<SysHWND> dialogs;  // modeless dialogs whose keyboard IsDialogMessage handles
    SysMSG lastTaken{};  // the full record of the message the thread took last
    MessageWaitHook waitHook = nullptr;

private:
    const DWORD m_dwThreadId;
    CEvent m_evtReady{true, false};
    std::mutex m_lock;
    std::deque<Sent> m_sent;
    bool m_bClosed = false;
};

namespace {

constexpr wchar_t kClassName[] = L"ZavoWindow";

// Never destroyed: a thread's end (a fiber-local storage callback) may come after static
// destructors have run.
std::mutex& RegistryLock()
{
    static auto* pLock = new std::mutex;
    return *pLock;
}
// Queues by thread, and our windows (for broadcasts).
std::map<DWORD, std::shared_ptr<CMessageQueue>>& Queues()
{
    static auto* pQueues = new std::map<DWORD, std::shared_ptr<CMessageQueue>>;
    return *pQueues;
}
std::set<HWND>& Windows()
{
    static auto* pWindows = new std::set<HWND>;
    return *pWindows;
}
std::atomic<std::uint64_t> g_nextSeq{1};

UINT SentMessageNumber()
{
    static const UINT nMessage = ::RegisterWindowMessageW(L"Zavo.SentMessage");
    return nMessage;
}

// The calling thread's queue, made (with the system's) on first use and closed as the thread ends.
// The end is the system's end-of-thread call (platform/ThreadEnd.h), not a thread_local
// destructor: those run after the storage of thread_local objects has been freed here.
void EndOfThread(void* pData)
{
    auto* pQueue = static_cast<std::shared_ptr<CMessageQueue>*>(pData);
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        auto it = Queues().find((*pQueue)->ThreadId());
        if (it != Queues().end() && it->second == *pQueue) {
            Queues().erase(it);
        }
    }
    (*pQueue)->Close();
    delete pQueue;
}

thread_local CMessageQueue* t_pQueue = nullptr;

CMessageQueue& Queue()
{
    if (t_pQueue == nullptr) {
        SysMSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the system makes the thread's queue
        auto* pQueue = new std::shared_ptr<CMessageQueue>(std::make_shared<CMessageQueue>(::GetCurrentThreadId()));
        CallAtThreadEnd(EndOfThread, pQueue);
        std::lock_guard<std::mutex> guard(RegistryLock());
        Queues()[(*pQueue)->ThreadId()] = *pQueue;
        t_pQueue = pQueue->get();
    }
    return *t_pQueue;
}

std::shared_ptr<CMessageQueue> QueueOfThread(DWORD dwThreadId)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Queues().find(dwThreadId);
    return it != Queues().end() ? it->second : nullptr;
}

ATOM WindowClass();

// Our window's object, when hWnd is a window of our class in this process.
CWnd* ObjectOf(HWND hWnd, DWORD* pThreadId = nullptr)
{
    SysHWND h = win32::ToSys(hWnd);
    DWORD dwProcess = 0;
    const DWORD dwThread = hWnd != HWND_NONE ? ::GetWindowThreadProcessId(h, &dwProcess) : 0;
    if (dwThread == 0 || dwProcess != ::GetCurrentProcessId() ||
        static_cast<ATOM>(::GetClassLongPtrW(h, GCW_ATOM)) != WindowClass()) {
        return nullptr;
    }
    if (pThreadId != nullptr) {
        *pThreadId = dwThread;
    }
    return reinterpret_cast<CWnd*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
}

bool IsProgramMessage(UINT message)
{
    return message == WM_NULL || message == WM_CLOSE || message == WM_COMMAND || message == WM_TIMER ||
           message >= WM_USER;
}

// Runs the messages sent to this thread up to the wake-up nUpTo.
void RunSentMessages(std::uint64_t nUpTo)
{
    CMessageQueue::Sent sent;
    while (Queue().TakeSent(nUpTo, sent)) {
        CWnd* pWnd = ObjectOf(sent.msg.hwnd);
        sent.slot->lResult = pWnd != nullptr ? pWnd->WindowProc(sent.msg.message, sent.msg.wParam, sent.msg.lParam) : 0;
        sent.slot->evtDone.SetEvent();
    }
}

LRESULT CALLBACK WindowProcedure(SysHWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    } else if (message == SentMessageNumber()) {
        RunSentMessages(static_cast<std::uint64_t>(lParam));
        return 0;
    } else if (IsProgramMessage(message)) {
        if (auto* pWnd = reinterpret_cast<CWnd*>(::GetWindowLongPtrW(h, GWLP_USERDATA))) {
            return pWnd->WindowProc(message, wParam, lParam);
        }
    }
    return ::DefWindowProcW(h, message, wParam, lParam);
}

ATOM WindowClass()
{
    static const ATOM atom = win32::RegisterProgramWindowClass(kClassName, WindowProcedure);
    return atom;
}

void SetReady(DWORD dwThreadId)
{
    if (auto queue = QueueOfThread(dwThreadId)) {
        queue->ReadyEvent().SetEvent();
    }
}

// Takes the next message for the program; wake-ups of sent messages run on the way and keys of
// a modeless dialog go to the dialog.
bool TakeNext(MSG& msg, bool bWait)
{
    CMessageQueue& queue = Queue();
    SysMSG sys{};
    for (;;) {
        queue.ReadyEvent().ResetEvent();
        if (bWait) {
            if (::GetMessageW(&sys, nullptr, 0, 0) == -1) {
                return false;
            }
        } else if (!::PeekMessageW(&sys, nullptr, 0, 0, PM_REMOVE)) {
            return false;
        }
        queue.ReadyEvent().ResetEvent();
        SysMSG next;
        if (::PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE)) {
            queue.ReadyEvent().SetEvent();
        }
        if (sys.message == SentMessageNumber()) {
            RunSentMessages(static_cast<std::uint64_t>(sys.lParam));
            continue;
        }
        bool bDialogs = false;
        for (SysHWND hDlg : queue.dialogs) {
            bDialogs = bDialogs || ::IsDialogMessageW(hDlg, &sys);
        }
        if (bDialogs) {
            continue;
        }
        ::TranslateMessage(&sys);
        queue.lastTaken = sys;
        msg = MSG{win32::FromSys(sys.hwnd), sys.message, sys.wParam, sys.lParam};
        return true;
    }
}

}  // namespace

namespace win32 {

ATOM RegisterProgramWindowClass(const wchar_t* pszName, WNDPROC pfnProcedure)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pfnProcedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = pszName;
    return ::RegisterClassExW(&wc);
}

void AddDialogWindow(SysHWND hDlg)
{
    Queue().dialogs.push_back(hDlg);
}

void RemoveDialogWindow(SysHWND hDlg)
{
    std::erase(Queue().dialogs, hDlg);
}

}  // namespace win32

CMessageQueue& GetCurrentThreadQueue()
{
    return Queue();
}

CWaitable& GetCurrentThreadQueueWaitable()
{
    return Queue().ReadyEvent();
}

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == HWND_NONE) {
        const DWORD dwThread = ::GetCurrentThreadId();
        Queue();
        if (::PostThreadMessageW(dwThread, message, wParam, lParam) == FALSE) {
            return false;
        }
        SetReady(dwThread);
        return true;
    }
    DWORD dwThread = 0;
    const bool bOurs = ObjectOf(hWnd, &dwThread) != nullptr;
    if (::PostMessageW(win32::ToSys(hWnd), message, wParam, lParam) == FALSE) {
        return false;
    }
    if (bOurs) {
        SetReady(dwThread);
    }
    return true;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD dwThread = 0;
    if (ObjectOf(hWnd, &dwThread) == nullptr) {
        // Not ours: the system's windows (message boxes, dialogs' controls) take it the system's way.
        return hWnd != HWND_NONE ? ::SendMessageW(win32::ToSys(hWnd), message, wParam, lParam) : 0;
    }
    if (dwThread == ::GetCurrentThreadId()) {
        return ::SendMessageW(win32::ToSys(hWnd), message, wParam, lParam);
    }
    auto queue = QueueOfThread(dwThread);
    if (!queue) {
        return 0;
    }
    auto slot = std::make_shared<SendSlot>();
    const std::uint64_t nSeq = g_nextSeq++;
    if (!queue->PushSent({nSeq, MSG{hWnd, message, wParam, lParam}, slot})) {
        return 0;
    }
    if (::PostMessageW(win32::ToSys(hWnd), SentMessageNumber(), 0, static_cast<LPARAM>(nSeq)) == FALSE) {
        queue->FailSent(hWnd, nSeq);  // gone meanwhile
        return 0;
    }
    queue->ReadyEvent().SetEvent();
    WaitForSingleObject(slot->evtDone, INFINITE);
    return slot->lResult;
}

void PostQuitMessage(int nExitCode)
{
    // Posted rather than the system's quit flag: the program's loops see WM_QUIT in posting order.
    PostMessage(HWND_NONE, WM_QUIT, static_cast<WPARAM>(nExitCode), 0);
}

bool GetMessage(MSG& msg)
{
    CMessageQueue& queue = Queue();
    if (queue.waitHook != nullptr) {
        while (!TakeNext(msg, false)) {
            queue.waitHook(queue.ReadyEvent());
        }
    } else if (!TakeNext(msg, true)) {
        msg = MSG{HWND_NONE, WM_QUIT, 0, 0};
    }
    return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg)
{
    return TakeNext(msg, false);
}

LRESULT DispatchMessage(const MSG& msg)
{
    if (msg.hwnd == HWND_NONE) {
        return 0;
    }
    const SysMSG& last = Queue().lastTaken;
    SysMSG sys = last;
    if (win32::FromSys(last.hwnd) != msg.hwnd || last.message != msg.message || last.wParam != msg.wParam ||
        last.lParam != msg.lParam) {
        sys = SysMSG{win32::ToSys(msg.hwnd), msg.message, msg.wParam, msg.lParam, 0, {}};
    }
    // A window that is gone: the system drops the message.
    return ::DispatchMessageW(&sys);
}

void KeepQuitForLoop(const MSG& msg)
{
    PostQuitMessage(static_cast<int>(msg.wParam));
}

UINT RegisterWindowMessage(const std::string& strName)
{
    return ::RegisterWindowMessageW(win32::Wide(strName).c_str());
}

int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        targets.assign(Windows().begin(), Windows().end());
    }
    int nPosted = 0;
    for (HWND hWnd : targets) {
        nPosted += PostMessage(hWnd, message, wParam, lParam) ? 1 : 0;
    }
    return nPosted;
}

void SetCurrentThreadMessageWaitHook(MessageWaitHook hook)
{
    Queue().waitHook = hook;
}

// ---- windows --------------------------------------------------------------------------------

namespace {

// The object lets go of its window: no message reaches it any more, senders waiting get 0.
void Detach(HWND hWnd)
{
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Windows().erase(hWnd);
    }
    SysHWND h = win32::ToSys(hWnd);
    ::SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DWORD dwThread = ::GetWindowThreadProcessId(h, nullptr);
    if (dwThread == ::GetCurrentThreadId()) {
        ::DestroyWindow(h);  // its timers go with it
    } else {
        ::PostMessageW(h, WM_CLOSE, 0, 0);  // only its own thread may destroy it
    }
    if (auto queue = QueueOfThread(dwThread)) {
        queue->FailSent(hWnd);
    }
}

}  // namespace

HWND AttachWindowHandle(CWnd* pWnd, const std::string& strTitle)
{
    if (WindowClass() == 0) {
        return HWND_NONE;
    }
    Queue();
    SysHWND h = ::CreateWindowExW(0, kClassName, win32::Wide(strTitle).c_str(), 0, 0, 0, 0, 0,
                                  win32::MessageOnlyParent(), nullptr, ::GetModuleHandleW(nullptr), pWnd);
    if (h == nullptr) {
        return HWND_NONE;
    }
    HWND hWnd = win32::FromSys(h);
    std::lock_guard<std::mutex> guard(RegistryLock());
    Windows().insert(hWnd);
    return hWnd;
}

void DetachWindowHandle(HWND hWnd)
{
    Detach(hWnd);
}

bool CWnd::SetTimer(std::uintptr_t nIDEvent, UINT nElapse)
{
    DWORD dwThread = 0;
    if (ObjectOf(m_hWnd, &dwThread) != this || dwThread != ::GetCurrentThreadId()) {
        return false;
    }
    return ::SetTimer(win32::ToSys(m_hWnd), nIDEvent, nElapse, nullptr) != 0;
}

bool CWnd::KillTimer(std::uintptr_t nIDEvent)
{
    return m_hWnd != HWND_NONE && ::KillTimer(win32::ToSys(m_hWnd), nIDEvent) != FALSE;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    return ObjectOf(hWnd);
}
