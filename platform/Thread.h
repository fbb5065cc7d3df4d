#pragma once
// Threads that can be created suspended, resumed, waited for through a waitable, and that
// carry a priority value (recorded; Linux does not apply it to ordinary threads, Windows does).
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_IDLE = -15;

class CThread {
public:
    using Procedure = std::function<unsigned()>;

    CThread();
    ~CThread();  // waits for a thread that was started; a thread never resumed is discarded
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool Create(Procedure proc, bool bSuspended, int nPriority = THREAD_PRIORITY_NORMAL, unsigned nStackSize = 0);
    bool ResumeThread();
    bool IsStarted() const { return m_bStarted; }
    bool HasEnded() const;
    unsigned GetExitCode() const { return m_nExitCode.load(); }
    int GetPriority() const { return m_nPriority; }
    // Signalled (manual reset) once the thread procedure has returned.
    CWaitable& GetEndEvent() { return *m_pEnded; }
    // Waits for the end of the thread; true when it ended within the time.
    bool Join(DWORD dwMilliseconds = INFINITE);

    // Starts a thread that owns itself and disappears when its procedure returns.
    static bool StartDetached(Procedure proc);

private:
    Procedure m_proc;
    std::thread m_thread;
    std::shared_ptr<CEvent> m_pEnded;
    std::atomic<unsigned> m_nExitCode{0};
    int m_nPriority = THREAD_PRIORITY_NORMAL;
    bool m_bStarted = false;
};
