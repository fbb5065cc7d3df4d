/*
 * Counts log entries against a quota per time window, under one lock. An entry within the quota
 * passes and carries away the tally of those refused before it; one over the quota is added to
 * that tally under its kind. TakeHeldBack gives out the same tally without using any quota.
 * Handing a tally out empties it, so a held-back entry is handed out at most once.
 */
#include "http/LogRateLimiter.h"

#include <algorithm>

std::string DescribeHeldBack(const CHeldBackEntries& heldBack, const std::string& strWhat)
{
    std::string strText = std::to_string(heldBack.nTotal) + " further " + strWhat + " were not logged";
    std::string strKinds;
    for (const auto& [strKind, nCount] : heldBack.kinds) {
        // The unnamed kind counts in the total only, so the listed numbers can add up to less: 4
        // unnamed and 3 of "tls" read "7 further ... (tls: 3)".
        if (strKind.empty()) {
            continue;
        }
        strKinds += (strKinds.empty() ? " (" : ", ") + strKind + ": " + std::to_string(nCount);
    }
    return strKinds.empty() ? strText : strText + strKinds + ")";
}

CLogRateLimiter::CLogRateLimiter(unsigned nPerWindow, std::chrono::milliseconds window)
    : m_nPerWindow(std::max(nPerWindow, 1u)), m_window(window)
{ }

bool CLogRateLimiter::Allow(unsigned long& nLeftOut)
{
    CHeldBackEntries heldBack;
    const bool bAllowed = Allow(std::string(), heldBack);
    if (bAllowed) {
        // Written only on success; a refused caller finds its variable unchanged.
        nLeftOut = heldBack.nTotal;
    }
    return bAllowed;
}

bool CLogRateLimiter::Allow(const std::string& strKind, CHeldBackEntries& heldBack)
{
    std::lock_guard<std::mutex> guard(m_lock);
    StartWindowIfEnded(std::chrono::steady_clock::now());
    if (m_nInWindow >= m_nPerWindow) {
        auto& kinds = m_heldBack.kinds;
        auto find = [&](const std::string& strName) {
            return std::find_if(kinds.begin(), kinds.end(), [&](const auto& kind) { return kind.first == strName; });
        };
        auto it = find(strKind);
        // With kMaxKinds at 8, up to seven names get places of their own; the next new name finds
        // seven taken and is counted under "other".
        if (it == kinds.end()) {
            // The last place is kept for the kinds that found the others taken.
            const std::string strName = kinds.size() < kMaxKinds - 1 ? strKind : std::string(kOtherKind);
            it = find(strName);
            if (it == kinds.end()) {
                kinds.emplace_back(strName, 0);
                it = kinds.end() - 1;
            }
        }
        ++it->second;
        ++m_heldBack.nTotal;
        return false;
    }
    ++m_nInWindow;
    HandOut(heldBack);
    return true;
}

bool CLogRateLimiter::TakeHeldBack(CHeldBackEntries& heldBack, bool bNow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    heldBack = CHeldBackEntries();
    const auto now = std::chrono::steady_clock::now();
    if (m_heldBack.nTotal == 0 || (!bNow && now - m_windowStart < m_window)) {
        return false;
    }
    // With bNow the window may still be running; it then goes on with its quota as used so far.
    StartWindowIfEnded(now);
    HandOut(heldBack);
    return true;
}

void CLogRateLimiter::SetPerWindow(unsigned nPerWindow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nPerWindow = std::max(nPerWindow, 1u);
}

void CLogRateLimiter::StartWindowIfEnded(std::chrono::steady_clock::time_point now)
{
    // Windows start at a call, not on a fixed grid: with a 1000 ms window begun at 0, a next call
    // at 2500 opens one that lasts until 3500.
    if (now - m_windowStart >= m_window) {
        m_windowStart = now;
        m_nInWindow = 0;
    }
}

void CLogRateLimiter::HandOut(CHeldBackEntries& heldBack)
{
    heldBack = std::move(m_heldBack);
    // Moving a number only copies it, so without this reset nTotal would be reported again.
    m_heldBack = CHeldBackEntries();
}
