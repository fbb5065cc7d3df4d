// The parts of the waitable objects both systems share; the system's objects are in posix/ and win32/.
#include "platform/Waitable.h"

bool CSemaphore::Release(LONG lCount, LONG* pPrevious)
{
    LONG lPrevious = 0;
    if (m_fd == kNoNativeHandle || lCount <= 0 || !ReleaseSystem(lCount, lPrevious)) {
        return false;
    }
    if (pPrevious != nullptr) {
        *pPrevious = lPrevious;
    }
    return true;
}

LONG CSemaphore::GetCount() const
{
    return m_lCount.load();
}
