#pragma once
// Accepted connections on their way to the pool: silent ones, those in the TLS handshake and
// those whose request is still coming. The listener's loop holds them, advances each when its
// socket is ready, and hands one to the pool only with its whole request, so a connection
// waiting for bytes never takes a worker. Bounded: when full, the oldest is closed to make room.
// Each phase has its deadline, counted from the phase's start however the client spaces its
// bytes: the silence limit until the first byte, the handshake time for the whole handshake,
// the request time for the whole request. Used by the listener thread alone; times are passed
// in, so that tests can run it on a clock of their own.
#include "net/HttpConnectionRecord.h"
#include "platform/SocketPoller.h"
#include "platform/Types.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

class CHttpWaitingConnections {
public:
    using Clock = std::chrono::steady_clock;
    struct CLimits {
        DWORD dwSilenceMs;
        DWORD dwHandshakeMs;
        DWORD dwRequestMs;
    };

    // pPoller (may be null) is told which sockets to watch, and for what. With pHeld, nMax bounds
    // the connections of every set that shares that count (one per I/O loop): a set that takes
    // one past it closes its own oldest.
    CHttpWaitingConnections(std::size_t nMax, CLimits limits, CSocketPoller* pPoller = nullptr,
                            std::atomic<std::size_t>* pHeld = nullptr);
    CHttpWaitingConnections(const CHttpWaitingConnections&) = delete;
    CHttpWaitingConnections& operator=(const CHttpWaitingConnections&) = delete;
    ~CHttpWaitingConnections();

    // Takes a newly accepted connection (closing the oldest held one when full) and advances it
    // at once: returned when that already finished it (complete, or failed; its phase says),
    // null when it is held.
    std::unique_ptr<CHttpConnectionRecord> Add(std::unique_ptr<CHttpConnectionRecord> pRecord, Clock::time_point now);
    // Advances the connection of socket s (its socket is ready): returned when it is over, null
    // when it is still held (or s is none of them).
    std::unique_ptr<CHttpConnectionRecord> Advance(SOCKET s, Clock::time_point now);
    // Moves every connection whose deadline has passed into expired (timed out: see
    // CHttpConnectionRecord::TimeOut) and returns the milliseconds until the next deadline
    // (INFINITE when none is held), the time the listener may wait.
    DWORD Expire(Clock::time_point now, std::vector<std::unique_ptr<CHttpConnectionRecord>>& expired);
    // Closes the oldest connection; false when none is held.
    bool DropOldest();
    std::size_t Size() const { return m_entries.size(); }

private:
    struct CEntry {
        std::unique_ptr<CHttpConnectionRecord> pRecord;
        // When its phase started.
        Clock::time_point since;
    };
    Clock::time_point DeadlineOf(const CEntry& entry) const;
    // After a step: the finished record leaves (returned), a held one restarts its deadline
    // when its phase changed and is watched for what it waits for now.
    std::unique_ptr<CHttpConnectionRecord> Settle(std::deque<CEntry>::iterator it, CHttpConnectionRecord::EPhase before,
                                                  Clock::time_point now);
    std::unique_ptr<CHttpConnectionRecord> Remove(std::deque<CEntry>::iterator it);

    const std::size_t m_nMax;
    const CLimits m_limits;
    CSocketPoller* m_pPoller;
    std::atomic<std::size_t> m_ownHeld{0};
    std::atomic<std::size_t>& m_held;
    // Oldest first: entries are added in the order of their acceptance.
    std::deque<CEntry> m_entries;
};
