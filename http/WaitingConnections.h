#pragma once
// Accepted connections that have not sent a byte yet. The listener holds them in its own wait
// and hands a connection to the pool only once it has spoken, so a client that connects and
// stays silent never takes a worker. Bounded: when full, the oldest is closed to make room, and
// each is closed once it has been silent for the silence limit. Closing one writes no log entry.
// Used by the listener thread alone.
#include "net/HttpConnectionRecord.h"
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

class CHttpWaitingConnections {
public:
    CHttpWaitingConnections(std::size_t nMax, DWORD dwSilenceMs);
    CHttpWaitingConnections(const CHttpWaitingConnections&) = delete;
    CHttpWaitingConnections& operator=(const CHttpWaitingConnections&) = delete;

    // Holds a connection that has sent nothing yet.
    void Add(std::unique_ptr<CHttpConnectionRecord> pRecord);
    // Closes every connection silent for the limit; returns the milliseconds until the next one
    // will be (INFINITE when none is held), the time the listener may wait.
    DWORD DropSilent();
    // Appends one waitable per held connection, oldest first; each is ready once its connection
    // has sent something or closed.
    void AppendWaitables(std::vector<CWaitable*>& objects) const;
    // The connection at nIndex (in the order appended) woke the listener. It leaves the set and
    // is returned when it brought bytes; it is closed (null) when it closed or reset without
    // any; it stays (null) when it has nothing after all.
    std::unique_ptr<CHttpConnectionRecord> TakeAwake(std::size_t nIndex);
    // Closes the oldest connection; false when none is held.
    bool DropOldest();
    std::size_t Size() const { return m_entries.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct CEntry {
        explicit CEntry(std::unique_ptr<CHttpConnectionRecord> p)
            : pRecord(std::move(p)), readable(pRecord->m_Socket.GetHandle(), CWaitable::kReadable),
              accepted(Clock::now())
        { }
        std::unique_ptr<CHttpConnectionRecord> pRecord;
        CFdWaitable readable;
        Clock::time_point accepted;
    };

    const std::size_t m_nMax;
    const std::chrono::milliseconds m_silence;
    // Oldest first: entries are added in the order of their acceptance.
    std::deque<std::unique_ptr<CEntry>> m_entries;
};
