// The parts of the waitable objects both systems share; the system's objects are in posix/ and win32/.
#include "platform/Waitable.h"

bool CSemaphore::Release(LONG lCount, LONG* pPrevious)
{
    std::lock_guard<std::mutex> guard(m_lock);
    LONG lPrevious = m_lCount;
    if (m_fd == kNoNativeHandle || lCount <= 0 || !ReleaseSystem(lCount, lPrevious)) {
        return false;
    }
    if (pPrevious != nullptr) {
        *pPrevious = lPrevious;
    }
    m_lCount += lCount;
    return true;
}

LONG CSemaphore::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lCount;
}
