/*
 * Gives windows, message queues and message loops to threads within this process. A registry maps
 * each window handle to its object and to the queue of the thread that created it. Posted messages
 * are queued and return at once; messages sent from another thread carry a slot on which the
 * sender waits until the owning thread has run the window procedure. The registry lock guards the
 * map and the handle counter and is released before a window procedure runs, so handlers may
 * create, find and destroy windows themselves.
 */
#include "platform/Window.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// A message sent (not posted) from another thread: the sender waits for the result.
struct SendSlot {
    // Manual reset, so the signal stays set even when it comes before the sender begins to wait.
    CEvent evtDone{true, false};
    LRESULT lResult = 0;
};

class CMessageQueue {
public:
    struct Entry {
        MSG msg;
        std::shared_ptr<SendSlot> slot;
    };

    // False when the owning thread has ended. The event is set under the same lock as the entry is
    // added, so a Pop that is just emptying the queue cannot wipe out the signal for a new entry.
    bool Push(Entry entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) {
            if (entry.slot) {
                entry.slot->evtDone.SetEvent();
            }
            return false;
        }
        m_entries.push_back(std::move(entry));
        m_evtReady.SetEvent();
        return true;
    }

    bool Pop(Entry& entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.empty()) {
            m_evtReady.ResetEvent();
            return false;
        }
        entry = std::move(m_entries.front());
        m_entries.pop_front();
        // Readable exactly while something waits, so waits that pump messages never spin.
        if (m_entries.empty()) {
            m_evtReady.ResetEvent();
        }
        return true;
    }

    // Returns a message to the head of the queue, so it is the next one taken.
    void PushFront(Entry entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_front(std::move(entry));
        m_evtReady.SetEvent();
    }

    // The thread has ended: senders still waiting get 0 instead of waiting for ever.
    void Close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bClosed = true;
        for (auto& e : m_entries) {
            if (e.slot) {
                e.slot->evtDone.SetEvent();
            }
        }
        m_entries.clear();
    }

    CEvent& ReadyEvent() { return m_evtReady; }

private:
    std::mutex m_lock;
    std::deque<Entry> m_entries;
    CEvent m_evtReady{true, false};
    bool m_bClosed = false;
};

namespace {

struct WindowEntry {
    CWnd* pWnd;
    std::shared_ptr<CMessageQueue> queue;
};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<HWND, WindowEntry>& Registry()
{
    static std::unordered_map<HWND, WindowEntry> windows;
    return windows;
}
HWND g_nextHandle = 0x100;

// The calling thread's queue; closed when the thread ends.
struct QueueHolder {
    // Registry entries share ownership of the queue, so a message for a window whose thread has
    // ended meets a closed queue that refuses it, not freed memory.
    std::shared_ptr<CMessageQueue> queue = std::make_shared<CMessageQueue>();
    ~QueueHolder() { queue->Close(); }
};
thread_local QueueHolder t_queue;
thread_local CWinThread* t_pCurrentThread = nullptr;
thread_local MessageWaitHook t_waitHook = nullptr;

bool LookUp(HWND hWnd, WindowEntry& entry)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Registry().find(hWnd);
    if (it == Registry().end()) {
        return false;
    }
    entry = it->second;
    return true;
}

CWinApp* g_pApp = nullptr;

}  // namespace

CMessageQueue& GetCurrentThreadQueue()
{
    return *t_queue.queue;
}

CWaitable& GetCurrentThreadQueueWaitable()
{
    return t_queue.queue->ReadyEvent();
}

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without a window the message goes to the calling thread's own queue.
    if (hWnd == HWND_NONE) {
        return t_queue.queue->Push({MSG{hWnd, message, wParam, lParam}, nullptr});
    }
    WindowEntry entry;
    if (!LookUp(hWnd, entry)) {
        return false;
    }
    return entry.queue->Push({MSG{hWnd, message, wParam, lParam}, nullptr});
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowEntry entry;
    if (!LookUp(hWnd, entry)) {
        return 0;
    }
    // A thread sending to its own window calls the procedure directly; if it queued the message,
    // it would wait for itself.
    if (entry.queue == t_queue.queue) {
        return entry.pWnd->WindowProc(message, wParam, lParam);
    }
    // Shared by the sender and the queue entry, so it lasts until both have let go of it.
    auto slot = std::make_shared<SendSlot>();
    if (!entry.queue->Push({MSG{hWnd, message, wParam, lParam}, slot})) {
        return 0;
    }
    WaitForSingleObject(slot->evtDone, INFINITE);
    return slot->lResult;
}

void PostQuitMessage(int nExitCode)
{
    t_queue.queue->Push({MSG{HWND_NONE, WM_QUIT, static_cast<WPARAM>(nExitCode), 0}, nullptr});
}

namespace {
// Takes the next posted message; messages sent from other threads are handled on the way.
bool TakeNext(MSG& msg)
{
    CMessageQueue::Entry entry;
    while (t_queue.queue->Pop(entry)) {
        if (!entry.slot) {
            msg = entry.msg;
            return true;
        }
        WindowEntry w;
        LRESULT result = 0;
        if (LookUp(entry.msg.hwnd, w)) {
            result = w.pWnd->WindowProc(entry.msg.message, entry.msg.wParam, entry.msg.lParam);
        }
        // The result is stored before the event is set, because the sender reads it as soon as it
        // wakes. It stays 0 when the window has gone meanwhile.
        entry.slot->lResult = result;
        entry.slot->evtDone.SetEvent();
    }
    return false;
}
}  // namespace

bool GetMessage(MSG& msg)
{
    for (;;) {
        if (TakeNext(msg)) {
            return msg.message != WM_QUIT;
        }
        // A wake may have been for sent messages only, which TakeNext handles without returning
        // one, so the loop looks and waits again. A hook set for this thread replaces the plain
        // wait.
        if (t_waitHook != nullptr) {
            t_waitHook(t_queue.queue->ReadyEvent());
        } else {
            WaitForSingleObject(t_queue.queue->ReadyEvent(), INFINITE);
        }
    }
}

// Never waits. Unlike GetMessage it returns true for WM_QUIT too, so the caller must check for it.
bool PeekMessage(MSG& msg)
{
    return TakeNext(msg);
}

LRESULT DispatchMessage(const MSG& msg)
{
    if (msg.hwnd == HWND_NONE) {
        return 0;
    }
    WindowEntry entry;
    if (!LookUp(msg.hwnd, entry)) {
        return 0;  // the window is gone; its late messages are dropped
    }
    return entry.pWnd->WindowProc(msg.message, msg.wParam, msg.lParam);
}

bool PumpWaitingMessages()
{
    MSG msg;
    while (PeekMessage(msg)) {
        if (msg.message == WM_QUIT) {
            // The quit message goes back to the head so that the thread's outer loop, in Run,
            // still finds it and ends; false tells the caller to stop as well.
            t_queue.queue->PushFront({msg, nullptr});
            return false;
        }
        CWinThread* pThread = CWinThread::GetCurrent();
        if (pThread == nullptr || !pThread->PreTranslateMessage(msg)) {
            DispatchMessage(msg);
        }
    }
    return true;
}

UINT RegisterWindowMessage(const std::string& strName)
{
    static std::mutex lock;
    static std::map<std::string, UINT> names;
    std::lock_guard<std::mutex> guard(lock);
    auto it = names.find(strName);
    if (it != names.end()) {
        return it->second;
    }
    // Names are never removed, so the map's size gives an unused number: the first name gets
    // 0xC000, the second 0xC001, and asking for the first again returns 0xC000.
    UINT id = 0xC000 + static_cast<UINT>(names.size());
    names[strName] = id;
    return id;
}

int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The targets are copied so that no queue is locked while the registry is held. The shared
    // pointers keep the queues alive; one closed in the meantime refuses the message and is not
    // counted.
    std::vector<std::pair<HWND, std::shared_ptr<CMessageQueue>>> targets;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        for (const auto& [hWnd, entry] : Registry()) {
            targets.emplace_back(hWnd, entry.queue);
        }
    }
    int nPosted = 0;
    for (auto& [hWnd, queue] : targets) {
        if (queue->Push({MSG{hWnd, message, wParam, lParam}, nullptr})) {
            ++nPosted;
        }
    }
    return nPosted;
}

void SetCurrentThreadMessageWaitHook(MessageWaitHook hook)
{
    t_waitHook = hook;
}

// ---- windows --------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (m_hWnd != HWND_NONE) {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().erase(m_hWnd);
    }
}

bool CWnd::CreateWnd(const std::string& strTitle)
{
    if (m_hWnd != HWND_NONE) {
        return false;
    }
    m_strTitle = strTitle;
    m_pThread = CWinThread::GetCurrent();
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        // Handles count upwards and are not given out again after a window goes, so a late message
        // for an old window does not reach a new one.
        m_hWnd = g_nextHandle++;
        Registry()[m_hWnd] = WindowEntry{this, t_queue.queue};
    }
    // The window is registered first, so its WM_CREATE handler can already use the handle. An
    // answer of -1 undoes the registration.
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().erase(m_hWnd);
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
    // WM_DESTROY runs while the handle can still be looked up. PostNcDestroy comes last, and no
    // member is touched after it.
    WindowProc(WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().erase(m_hWnd);
    }
    m_hWnd = HWND_NONE;
    m_bVisible = false;
    PostNcDestroy();
    return true;
}

bool CWnd::ShowWindow(int nCmdShow)
{
    bool bWasVisible = m_bVisible;
    m_bVisible = nCmdShow != SW_HIDE;
    return bWasVisible;
}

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

CWnd* CWnd::FromHandle(HWND hWnd)
{
    WindowEntry entry;
    return LookUp(hWnd, entry) ? entry.pWnd : nullptr;
}

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        CWinThread* pThread = GetOwnerThread();
        // Only the thread's main frame ends the loop; other frames just go.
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
}

void CWinThread::Bind()
{
    // Must run on the thread this object stands for, since both values come from that thread's own
    // storage. The queue pointer does not own the queue and is good only while the thread lives.
    t_pCurrentThread = this;
    m_pQueue = t_queue.queue.get();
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
    // The loop ended on WM_QUIT, whose wParam holds the code: PostQuitMessage(3) makes Run return
    // 3.
    m_nExitCode = static_cast<int>(msg.wParam);
    return m_nExitCode;
}

bool CWinThread::CreateThread()
{
    try {
        std::thread([this]() {
            Bind();
            if (InitInstance()) {
                Run();
            }
            // Runs even when InitInstance has refused and the loop was skipped.
            ExitInstance();
            t_pCurrentThread = nullptr;
            // Either the object deletes itself here or the event reports the end to its owner; the
            // thread uses no member afterwards.
            if (m_bAutoDelete) {
                delete this;
            } else {
                m_evtEnded.SetEvent();
            }
        }).detach();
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
    // A later application object may have taken the place; it is then left alone.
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
        // Closing the main window leads to DestroyWindow by default; if it is a CFrameWnd, its
        // WM_DESTROY posts the quit message that ends Run.
        SendMessage(m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}
