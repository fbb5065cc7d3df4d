/*
 * Gives every thread its own queue of messages and timers, and keeps one locked table that maps a
 * window handle to its object and to the queue of the thread that attached it. A posted message
 * goes through that table into the owner's queue; GetMessage takes it out there and
 * DispatchMessage hands it to the window's WindowProc. A message sent from another thread travels
 * the same way with a slot, and is answered inside the owner's GetMessage or PeekMessage. An owner
 * that stops taking messages therefore keeps its senders waiting.
 */
#include "platform/ui/Window.h"

#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CMessageQueue {
public:
    struct Entry {
        MSG msg;
        // Null for a posted message; set when a sender on another thread waits for the answer.
        std::shared_ptr<SendSlot> slot;
    };

    // On a closed queue the entry is refused and its slot signalled, so no sender is left waiting
    // on a thread that has ended.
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

    // The event is reset under the same lock that Push sets it under; otherwise a message pushed
    // between the empty test and the reset would lie unnoticed.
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

    void PushFront(Entry entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_front(std::move(entry));
        m_evtReady.SetEvent();
    }

    // The thread has ended: senders still waiting get 0 instead of waiting for ever.
    void Close()
    {
        // Closing and clearing happen under one lock: a concurrent Push either gets in before and
        // is released here, or comes after and is refused.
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

    // ---- timers: kept here and turned into WM_TIMER when nothing else waits ----

    using Clock = std::chrono::steady_clock;
    struct Timer {
        HWND hWnd;
        std::uintptr_t nID;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    void SetTimer(HWND hWnd, std::uintptr_t nID, UINT nElapse)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A window has at most one timer per ID: setting it again replaces the old one and
        // restarts its time.
        KillTimerLocked(hWnd, nID);
        // An interval of 0 becomes 1 ms, so a timer that was just taken is not due again at the
        // same instant.
        const std::chrono::milliseconds interval(std::max<UINT>(nElapse, 1));
        m_timers.push_back({hWnd, nID, interval, Clock::now() + interval});
    }

    bool KillTimer(HWND hWnd, std::uintptr_t nID)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return KillTimerLocked(hWnd, nID);
    }

    void KillTimers(HWND hWnd)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_timers, [&](const Timer& t) { return t.hWnd == hWnd; });
    }

    // The earliest timer that is due becomes a message; its next time counts from now.
    bool TakeDueTimer(MSG& msg)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto now = Clock::now();
        auto it = std::min_element(m_timers.begin(), m_timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (it == m_timers.end() || it->due > now) {
            return false;
        }
        // Missed ticks are not made up: a 100 ms timer due at 100 but taken at 350 fires once and
        // is next due at 450.
        it->due = now + it->interval;
        msg = MSG{it->hWnd, WM_TIMER, it->nID, 0};
        return true;
    }

    // How long an idle wait may last before the next timer is due.
    DWORD MillisecondsToNextTimer()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_timers.empty()) {
            return INFINITE;
        }
        auto due = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                       return a.due < b.due;
                   })->due;
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
        // timer is due. An overdue timer gives a negative count and so a wait of 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        return left < 0 ? 0 : static_cast<DWORD>(left);
    }

private:
    // The caller must already hold m_lock, which cannot be locked twice by one thread; SetTimer
    // relies on this to replace a timer in one step.
    bool KillTimerLocked(HWND hWnd, std::uintptr_t nID)
    {
        return std::erase_if(m_timers, [&](const Timer& t) { return t.hWnd == hWnd && t.nID == nID; }) > 0;
    }

    std::mutex m_lock;
    std::deque<Entry> m_entries;
    std::vector<Timer> m_timers;
    CEvent m_evtReady{true, false};
    bool m_bClosed = false;
};

namespace {

struct WindowEntry {
    // Not owned: the entry does not keep the window object alive, while the shared queue does
    // outlive its thread.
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
// Guarded by RegistryLock. The first window gets 0x100, the next 0x101; a detached window's number
// is not handed out again, so late messages for it find nothing.
HWND g_nextHandle = 0x100;

// The calling thread's queue; closed when the thread ends.
struct QueueHolder {
    std::shared_ptr<CMessageQueue> queue = std::make_shared<CMessageQueue>();
    // Table entries may still hold the queue after the thread has gone, so it has to be closed
    // here and not just released.
    ~QueueHolder() { queue->Close(); }
};
thread_local QueueHolder t_queue;
thread_local MessageWaitHook t_waitHook = nullptr;

// Copies the entry out so that the lock is free again before the caller runs a WindowProc, which
// may itself attach windows or send messages and would otherwise block on the same lock.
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
    // Without a window the message goes to the calling thread's own queue; DispatchMessage later
    // ignores it, so the loop must handle it itself.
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
    // On the window's own thread the procedure is called directly, ahead of anything queued;
    // waiting on our own queue here would never end.
    if (entry.queue == t_queue.queue) {
        return entry.pWnd->WindowProc(message, wParam, lParam);
    }
    // Sender and receiver share ownership of the slot, so it lasts until both have finished with
    // it.
    auto slot = std::make_shared<SendSlot>();
    if (!entry.queue->Push({MSG{hWnd, message, wParam, lParam}, slot})) {
        return 0;
    }
    // The caller handles nothing from its own queue during this wait, so the receiver must not
    // need an answer from the caller's thread before it replies.
    WaitForSingleObject(slot->evtDone, INFINITE);
    return slot->lResult;
}

void PostQuitMessage(int nExitCode)
{
    // Joins the back of the queue: messages posted earlier are still handled before the loop ends.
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
        // The window may have gone since the message was sent; the sender is then still released,
        // with 0.
        if (LookUp(entry.msg.hwnd, w)) {
            result = w.pWnd->WindowProc(entry.msg.message, entry.msg.wParam, entry.msg.lParam);
        }
        entry.slot->lResult = result;
        entry.slot->evtDone.SetEvent();
    }
    // Timers are looked at only once the queue is empty, so a steady stream of messages delays
    // WM_TIMER.
    return t_queue.queue->TakeDueTimer(msg);
}
}  // namespace

bool GetMessage(MSG& msg)
{
    // A wake-up does not promise a message: a sent one may have been answered on the way, or the
    // wait may have run out for a timer, so the queue is looked at again.
    for (;;) {
        if (TakeNext(msg)) {
            return msg.message != WM_QUIT;
        }
        if (t_waitHook != nullptr) {
            // The toolkit's wait knows only the queue: timers come due when the thread next wakes.
            t_waitHook(t_queue.queue->ReadyEvent());
        } else {
            WaitForSingleObject(t_queue.queue->ReadyEvent(), t_queue.queue->MillisecondsToNextTimer());
        }
    }
}

bool PeekMessage(MSG& msg)
{
    // Takes the message out of the queue, and returns true for WM_QUIT as well, so the caller has
    // to test for it.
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

void KeepQuitForLoop(const MSG& msg)
{
    // An inner loop that took WM_QUIT puts it back at the front, so the loop around it sees it
    // before any other message.
    t_queue.queue->PushFront({msg, nullptr});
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
    // Names are never removed, so the count gives a fresh number each time: the first name gets
    // 0xC000, the second 0xC001, and a repeated name its old one.
    UINT id = 0xC000 + static_cast<UINT>(names.size());
    names[strName] = id;
    return id;
}

int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copied first so that no queue is locked while the table is; the result counts the queues
    // that accepted the message, not windows that handled it.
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

HWND AttachWindowHandle(CWnd* pWnd, const std::string& /*strTitle*/)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    HWND hWnd = g_nextHandle++;
    // The window belongs to the thread that attaches it: its messages and timers go to that
    // thread's queue from here on.
    Registry()[hWnd] = WindowEntry{pWnd, t_queue.queue};
    return hWnd;
}

void DetachWindowHandle(HWND hWnd)
{
    WindowEntry entry;
    if (LookUp(hWnd, entry)) {
        // Timers go first, while the queue is at hand; otherwise they would go on producing
        // WM_TIMER for a handle that no longer exists.
        entry.queue->KillTimers(hWnd);
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().erase(hWnd);
    }
}

bool CWnd::SetTimer(std::uintptr_t nIDEvent, UINT nElapse)
{
    WindowEntry entry;
    // A timer can be set only on the window's own thread; KillTimer has no such limit.
    if (!LookUp(m_hWnd, entry) || entry.queue != t_queue.queue) {
        return false;
    }
    entry.queue->SetTimer(m_hWnd, nIDEvent, nElapse);
    return true;
}

bool CWnd::KillTimer(std::uintptr_t nIDEvent)
{
    WindowEntry entry;
    return LookUp(m_hWnd, entry) && entry.queue->KillTimer(m_hWnd, nIDEvent);
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    WindowEntry entry;
    return LookUp(hWnd, entry) ? entry.pWnd : nullptr;
}
