#pragma once
// At most one copy of the program per logon session: a named mutex "Zavo" made at static
// initialisation, before the application object runs.
#include "platform/process/Process.h"
#include "platform/Types.h"

#include <string>

class CSingleInstanceGuard {
public:
    CSingleInstanceGuard() : m_dwCreateError(0), m_hMutex("Zavo", m_dwCreateError) { }
    bool IsAnotherInstanceRunning() const { return m_dwCreateError == ERROR_ALREADY_EXISTS; }
    // Why the lock is not in the session's folder; empty when it is. Made before the log opens.
    const std::string& GetLockFallbackReason() const { return m_hMutex.GetFallbackReason(); }

private:
    DWORD m_dwCreateError;
    CNamedMutex m_hMutex;
};

extern CSingleInstanceGuard* g_pInstanceGuard;
