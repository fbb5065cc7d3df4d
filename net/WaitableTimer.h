#pragma once
// The connection handler's inactivity timer, over the platform's one-shot timer. Waits include
// it through GetWaitable().
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <memory>

class CWaitableTimer {
public:
    CWaitableTimer() = default;
    virtual ~CWaitableTimer() { Close(); }
    CWaitableTimer(const CWaitableTimer&) = delete;
    CWaitableTimer& operator=(const CWaitableTimer&) = delete;

    // Closes any timer held, then creates an unnamed one (a manual-reset timer stays signalled
    // until armed again). Named timers are not offered: a name gives FALSE with
    // ERROR_CALL_NOT_IMPLEMENTED in GetLastError().
    BOOL Create(BOOL bManualReset = TRUE, const char* pszName = nullptr, void* pSecurityAttributes = nullptr);
    // Due dwMilliseconds from now; arming again restarts the time.
    BOOL SetOnceOffRelative(DWORD dwMilliseconds);
    BOOL Cancel();
    void Close();
    bool IsValid() const { return m_hTimer != nullptr; }
    // The waitable of the timer; only valid after a successful Create.
    CWaitable& GetWaitable() { return *m_hTimer; }
    DWORD GetLastError() const { return m_dwLastError; }

    std::unique_ptr<CTimerObject> m_hTimer;

private:
    DWORD m_dwLastError = 0;
};
