/*
 * Holds connections in order of arrival while they are still in progress. Add and Advance let a
 * record take its step, then Settle hands it back to the caller if it is over, or has the poller
 * watch it further. Expire takes out those past the deadline of their phase and tells how long the
 * next wait may last. Whenever an entry leaves, the poller, if there is one, forgets its socket
 * and the held count drops by one; both must stay in step with the list.
 */
#include "http/WaitingConnections.h"

#include "platform/Waitable.h"

#include <algorithm>

using EPhase = CHttpConnectionRecord::EPhase;

// A maximum of 0 becomes 1. With pHeld, several objects can count against one limit; that counter
// must outlive this object.
CHttpWaitingConnections::CHttpWaitingConnections(std::size_t nMax, CLimits limits, CSocketPoller* pPoller,
                                                 std::atomic<std::size_t>* pHeld)
    : m_nMax(nMax < 1 ? 1 : nMax), m_limits(limits), m_pPoller(pPoller), m_held(pHeld != nullptr ? *pHeld : m_ownHeld)
{ }

CHttpWaitingConnections::~CHttpWaitingConnections()
{
    // Emptied entry by entry so that a shared count and the poller are brought up to date too.
    while (DropOldest()) {
    }
}

std::unique_ptr<CHttpConnectionRecord> CHttpWaitingConnections::Add(std::unique_ptr<CHttpConnectionRecord> pRecord,
                                                                    Clock::time_point now)
{
    // Only entries of this object can be dropped; if others hold all the places, nothing goes and
    // the new record is still added.
    if (m_held.load() >= m_nMax) {
        DropOldest();
    }
    m_entries.push_back({std::move(pRecord), now});
    ++m_held;
    const auto it = std::prev(m_entries.end());
    // Noted before the step so that Settle can tell whether the phase changed.
    const EPhase before = it->pRecord->m_phase;
    it->pRecord->Advance();
    return Settle(it, before, now);
}

std::unique_ptr<CHttpConnectionRecord> CHttpWaitingConnections::Advance(SOCKET s, Clock::time_point now)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [s](const CEntry& e) { return e.pRecord->m_Socket.GetHandle() == s; });
    // An unknown socket gives null, the same answer as a connection that goes on waiting.
    if (it == m_entries.end()) {
        return nullptr;
    }
    const EPhase before = it->pRecord->m_phase;
    it->pRecord->Advance();
    return Settle(it, before, now);
}

std::unique_ptr<CHttpConnectionRecord> CHttpWaitingConnections::Settle(std::deque<CEntry>::iterator it, EPhase before,
                                                                       Clock::time_point now)
{
    if (it->pRecord->IsOver()) {
        return Remove(it);
    }
    // Only a new phase restarts the clock. With a 10000 ms limit, bytes arriving at 9000 within
    // the same phase leave the deadline at 10000, so a slow trickle cannot extend it.
    if (it->pRecord->m_phase != before) {
        it->since = now;
    }
    if (m_pPoller != nullptr && !m_pPoller->Watch(it->pRecord->m_Socket.GetHandle(), it->pRecord->WaitsFor())) {
        Remove(it);  // a connection the loop cannot wait for is closed
    }
    return nullptr;
}

DWORD CHttpWaitingConnections::Expire(Clock::time_point now,
                                      std::vector<std::unique_ptr<CHttpConnectionRecord>>& expired)
{
    Clock::duration next = Clock::duration::max();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const Clock::time_point due = DeadlineOf(*it);
        if (now >= due) {
            it->pRecord->TimeOut();
            // Moved out first, because the erase below destroys the entry; erase also yields the
            // next position, hence no ++it on this path.
            std::unique_ptr<CHttpConnectionRecord> pRecord = std::move(it->pRecord);
            if (m_pPoller != nullptr) {
                m_pPoller->Forget(pRecord->m_Socket.GetHandle());
            }
            it = m_entries.erase(it);
            --m_held;
            expired.push_back(std::move(pRecord));
            continue;
        }
        next = std::min(next, due - now);
        ++it;
    }
    // With no entries left, next is still the largest duration, which is no usable wait.
    if (m_entries.empty()) {
        return INFINITE;
    }
    // Rounded up, so that the wait ends when the first is due, not just before.
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(next).count());
}

bool CHttpWaitingConnections::DropOldest()
{
    if (m_entries.empty()) {
        return false;
    }
    Remove(m_entries.begin());  // deleting the record closes its connection, without an entry
    return true;
}

CHttpWaitingConnections::Clock::time_point CHttpWaitingConnections::DeadlineOf(const CEntry& entry) const
{
    // Phases other than the two named below fall under the request limit.
    DWORD dwLimit = m_limits.dwRequestMs;
    switch (entry.pRecord->m_phase) {
    case EPhase::kSilent: dwLimit = m_limits.dwSilenceMs; break;
    case EPhase::kHandshake: dwLimit = m_limits.dwHandshakeMs; break;
    default: break;
    }
    return entry.since + std::chrono::milliseconds(dwLimit);
}

std::unique_ptr<CHttpConnectionRecord> CHttpWaitingConnections::Remove(std::deque<CEntry>::iterator it)
{
    std::unique_ptr<CHttpConnectionRecord> pRecord = std::move(it->pRecord);
    if (m_pPoller != nullptr) {
        // Done while the record still holds its socket: once closed, the handle's number could be
        // given to a new connection.
        m_pPoller->Forget(pRecord->m_Socket.GetHandle());
    }
    m_entries.erase(it);
    --m_held;
    return pRecord;
}
