#include "http/WaitingConnections.h"

CHttpWaitingConnections::CHttpWaitingConnections(std::size_t nMax, DWORD dwSilenceMs)
    : m_nMax(nMax < 1 ? 1 : nMax), m_silence(dwSilenceMs)
{ }

void CHttpWaitingConnections::Add(std::unique_ptr<CHttpConnectionRecord> pRecord)
{
    if (m_entries.size() >= m_nMax) {
        DropOldest();
    }
    m_entries.push_back(std::make_unique<CEntry>(std::move(pRecord)));
}

DWORD CHttpWaitingConnections::DropSilent()
{
    const Clock::time_point now = Clock::now();
    while (!m_entries.empty() && now - m_entries.front()->accepted >= m_silence) {
        m_entries.pop_front();  // deleting the record closes its socket
    }
    if (m_entries.empty()) {
        return INFINITE;
    }
    // Rounded up, so that the wait ends when the oldest is due, not just before.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_entries.front()->accepted + m_silence - now);
    return static_cast<DWORD>(left.count());
}

void CHttpWaitingConnections::AppendWaitables(std::vector<CWaitable*>& objects) const
{
    for (const auto& pEntry : m_entries) {
        objects.push_back(&pEntry->readable);
    }
}

std::unique_ptr<CHttpConnectionRecord> CHttpWaitingConnections::TakeAwake(std::size_t nIndex)
{
    if (nIndex >= m_entries.size()) {
        return nullptr;
    }
    const auto it = m_entries.begin() + static_cast<std::ptrdiff_t>(nIndex);
    const CHttpSocket::EArrival arrival = (*it)->pRecord->m_Socket.PeekArrival();
    if (arrival == CHttpSocket::EArrival::kNothing) {
        return nullptr;
    }
    std::unique_ptr<CHttpConnectionRecord> pRecord = std::move((*it)->pRecord);
    m_entries.erase(it);
    if (arrival == CHttpSocket::EArrival::kClosed) {
        return nullptr;  // gone without a word: nothing to serve
    }
    return pRecord;
}

bool CHttpWaitingConnections::DropOldest()
{
    if (m_entries.empty()) {
        return false;
    }
    m_entries.pop_front();
    return true;
}
