#pragma once
// Lets at most a few entries of one kind into the action log per time window, so that a flood
// of failing connections or refused requests cannot fill the disk or push older entries out of
// it, and counts what it held back (by kind) so that a later entry can say so. Shared by every
// worker: it takes its own lock.
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What a limiter held back: the total and the count of each kind, in the order first seen.
struct CHeldBackEntries {
    unsigned long nTotal = 0;
    std::vector<std::pair<std::string, unsigned long>> kinds;
};

// The entry that counts held-back entries: "N further WHAT were not logged (kind: n, ...)";
// without kinds (or with only the unnamed one) the list is left out.
std::string DescribeHeldBack(const CHeldBackEntries& heldBack, const std::string& strWhat);

class CLogRateLimiter {
public:
    // Kinds beyond this many are counted together under kOtherKind: the list stays short
    // whatever names the callers pass.
    static constexpr std::size_t kMaxKinds = 8;
    static constexpr const char* kOtherKind = "other";

    CLogRateLimiter(unsigned nPerWindow, std::chrono::milliseconds window);
    CLogRateLimiter(const CLogRateLimiter&) = delete;
    CLogRateLimiter& operator=(const CLogRateLimiter&) = delete;

    // True when an entry may be written now; nLeftOut then receives how many were held back
    // since the last one let through (usually 0). False when the window's entries are used up.
    bool Allow(unsigned long& nLeftOut);
    // The same for an entry of strKind; heldBack receives what was held back (of every kind)
    // since the last count was handed out. False: this one is held back and counted.
    bool Allow(const std::string& strKind, CHeldBackEntries& heldBack);
    // For an entry that is never held back: hands out the count of what was, once the window in
    // which the last was held has ended (at once with bNow, as at the end of a run), so that at
    // most one counting entry a window is written. False (heldBack empty) when there is nothing
    // to hand out yet.
    bool TakeHeldBack(CHeldBackEntries& heldBack, bool bNow = false);
    // At least one entry a window.
    void SetPerWindow(unsigned nPerWindow);

private:
    // Called with the lock held.
    void StartWindowIfEnded(std::chrono::steady_clock::time_point now);
    void HandOut(CHeldBackEntries& heldBack);

    unsigned m_nPerWindow;
    const std::chrono::milliseconds m_window;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_windowStart{};
    unsigned m_nInWindow = 0;
    CHeldBackEntries m_heldBack;
};
