#pragma once
// Connections a loop handed to the pool, coming back to it to be freed. Their TLS object, buffers
// and record were allocated on the loop's thread; freed there they go back to the heap arena they
// came from without the worker taking that arena's lock while the loop allocates in it. Any
// thread may give one back, without a lock or a wake-up; the loop frees what has come each time
// it wakes. Whatever is still here when the set goes is freed then.
#include <atomic>
#include <cstddef>

struct CHttpConnectionRecord;

class CConnectionReturns {
public:
    CConnectionReturns() = default;
    ~CConnectionReturns();
    CConnectionReturns(const CConnectionReturns&) = delete;
    CConnectionReturns& operator=(const CConnectionReturns&) = delete;

    // Takes the record (from any thread).
    void GiveBack(CHttpConnectionRecord* pRecord);
    // Deletes every record given back so far; returns how many. The owner's thread only, as
    // the two below.
    std::size_t FreeReturned();
    // A record was handed out, to come back.
    void Lent() { ++m_nOut; }
    // Records handed out and not yet freed here: the owner looks again later while there are.
    std::size_t Out() const { return m_nOut; }

private:
    std::atomic<CHttpConnectionRecord*> m_pFirst{nullptr};
    std::size_t m_nOut = 0;
};
