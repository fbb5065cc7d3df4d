#pragma once
// A point in time a whole exchange must be over by (the handshake, one request), so that a
// client trickling bytes cannot stretch it: every wait gets only the time that is left.
#include "platform/Types.h"

#include <chrono>

class CDeadline {
public:
    // dwMilliseconds from now; INFINITE never passes.
    explicit CDeadline(DWORD dwMilliseconds)
        : m_bNever(dwMilliseconds == INFINITE),
          m_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bNever ? 0 : dwMilliseconds))
    { }

    bool Passed() const { return !m_bNever && std::chrono::steady_clock::now() >= m_at; }
    // The milliseconds left, rounded up so that a wait never ends before the deadline; 0 once
    // it has passed, INFINITE for a deadline that never passes.
    DWORD Remaining() const
    {
        if (m_bNever) {
            return INFINITE;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - std::chrono::steady_clock::now()).count();
        return left <= 0 ? 0 : static_cast<DWORD>(left);
    }

private:
    bool m_bNever;
    std::chrono::steady_clock::time_point m_at;
};
