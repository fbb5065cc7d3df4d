#pragma once
// Lets at most a few entries of one kind into the action log per time window, so that a flood
// of failing connections cannot fill the disk, and counts what it held back so that the next
// entry it lets through can say so. Shared by every worker: it takes its own lock.
#include <chrono>
#include <mutex>

class CLogRateLimiter {
public:
    CLogRateLimiter(unsigned nPerWindow, std::chrono::milliseconds window);
    CLogRateLimiter(const CLogRateLimiter&) = delete;
    CLogRateLimiter& operator=(const CLogRateLimiter&) = delete;

    // True when an entry may be written now; nLeftOut then receives how many were held back
    // since the last one let through (usually 0). False when the window's entries are used up.
    bool Allow(unsigned long& nLeftOut);

private:
    const unsigned m_nPerWindow;
    const std::chrono::milliseconds m_window;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_windowStart{};
    unsigned m_nInWindow = 0;
    unsigned long m_nLeftOut = 0;
};
