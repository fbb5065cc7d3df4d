#include "http/LogRateLimiter.h"

CLogRateLimiter::CLogRateLimiter(unsigned nPerWindow, std::chrono::milliseconds window)
    : m_nPerWindow(nPerWindow), m_window(window)
{ }

bool CLogRateLimiter::Allow(unsigned long& nLeftOut)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (now - m_windowStart >= m_window) {
        m_windowStart = now;
        m_nInWindow = 0;
    }
    if (m_nInWindow >= m_nPerWindow) {
        ++m_nLeftOut;
        return false;
    }
    ++m_nInWindow;
    nLeftOut = m_nLeftOut;
    m_nLeftOut = 0;
    return true;
}
