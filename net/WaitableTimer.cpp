/*
 * Wraps one CTimerObject: until Create has succeeded, SetOnceOffRelative and Cancel just return
 * FALSE.
 */
#include "net/WaitableTimer.h"

BOOL CWaitableTimer::Create(BOOL bManualReset, const char* pszName, void* pSecurityAttributes)
{
    (void)pSecurityAttributes;  // a timer here is private to the process
    // Closing first means a failed Create leaves no timer, and a reference from an earlier
    // GetWaitable() is dead either way.
    Close();
    // An empty name counts as no name.
    if (pszName != nullptr && *pszName != '\0') {
        m_dwLastError = ERROR_CALL_NOT_IMPLEMENTED;
        return FALSE;
    }
    auto pTimer = std::make_unique<CTimerObject>(bManualReset != FALSE);
    if (!pTimer->IsValid()) {
        m_dwLastError = ERROR_CALL_NOT_IMPLEMENTED;
        return FALSE;
    }
    m_hTimer = std::move(pTimer);
    m_dwLastError = 0;
    return TRUE;
}

BOOL CWaitableTimer::SetOnceOffRelative(DWORD dwMilliseconds)
{
    if (m_hTimer == nullptr) {
        m_dwLastError = ERROR_CALL_NOT_IMPLEMENTED;
        return FALSE;
    }
    return m_hTimer->SetRelative(dwMilliseconds) ? TRUE : FALSE;
}

BOOL CWaitableTimer::Cancel()
{
    return m_hTimer != nullptr && m_hTimer->Cancel() ? TRUE : FALSE;
}

void CWaitableTimer::Close()
{
    m_hTimer.reset();
}
