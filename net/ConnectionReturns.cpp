#include "net/ConnectionReturns.h"

#include "net/HttpConnectionRecord.h"

CConnectionReturns::~CConnectionReturns()
{
    FreeReturned();
}

void CConnectionReturns::GiveBack(CHttpConnectionRecord* pRecord)
{
    pRecord->m_pNextReturned = m_pFirst.load(std::memory_order_relaxed);
    while (!m_pFirst.compare_exchange_weak(pRecord->m_pNextReturned, pRecord, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
}

std::size_t CConnectionReturns::FreeReturned()
{
    // The whole list is taken at once, so a record never leaves it while another is given back.
    CHttpConnectionRecord* pRecord = m_pFirst.exchange(nullptr, std::memory_order_acquire);
    std::size_t nFreed = 0;
    while (pRecord != nullptr) {
        CHttpConnectionRecord* pNext = pRecord->m_pNextReturned;
        delete pRecord;
        pRecord = pNext;
        ++nFreed;
    }
    m_nOut -= nFreed < m_nOut ? nFreed : m_nOut;
    return nFreed;
}
