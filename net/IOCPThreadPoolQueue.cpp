/*
 * An unbounded first-in, first-out queue: a list under m_lock holds the requests and a semaphore
 * counts them. AddRequest appends and then releases the semaphore, while TakeRequest waits on it
 * and then removes the front. Before Create and after Close there is no semaphore, and both return
 * FALSE.
 */
#include "net/IOCPThreadPoolQueue.h"

#include "platform/Waitable.h"

namespace {

// No bound: the largest count a semaphore can hold.
constexpr LONG kUnbounded = 0x7FFFFFFF;

}  // namespace

CIOCPThreadPoolQueue::CIOCPThreadPoolQueue() = default;

CIOCPThreadPoolQueue::~CIOCPThreadPoolQueue()
{
    Close();
}

BOOL CIOCPThreadPoolQueue::Create(int nQueueSize)
{
    (void)nQueueSize;  // the size bounded only the port's concurrency, never the waiting requests
    // Called before the lock is taken, because Close locks the same non-recursive mutex. It also
    // empties the list, to match the new semaphore's count of 0.
    Close();
    std::lock_guard<std::mutex> guard(m_lock);
    auto pPort = std::make_unique<CSemaphore>(0, kUnbounded);
    if (!pPort->IsValid()) {
        return FALSE;
    }
    m_hPort = std::move(pPort);
    return TRUE;
}

BOOL CIOCPThreadPoolQueue::AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock)
{
    (void)dwMilliseconds;
    (void)bLock;
    if (request.m_bDirected) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hPort == nullptr) {
        return FALSE;
    }
    CThreadPoolRequest stored;
    stored.m_pData = request.m_pData;
    stored.m_nType = request.m_nType;
    m_Requests.push_back(stored);
    // The request is appended first, so that a woken worker finds it. The lock is still held, so
    // on failure the last element is this one.
    if (!m_hPort->Release(1)) {
        m_Requests.pop_back();
        return FALSE;
    }
    return TRUE;
}

BOOL CIOCPThreadPoolQueue::AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock)
{
    return AddRequest(request, 0, bLock);
}

BOOL CIOCPThreadPoolQueue::TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds, BOOL bLock,
                                       BOOL bPumpMessages)
{
    (void)nThreadIndex;
    (void)bLock;
    (void)bPumpMessages;
    CSemaphore* pPort = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pPort = m_hPort.get();
    }
    // Waits without the lock, which AddRequest needs in order to post the request that ends the
    // wait.
    if (pPort == nullptr || WaitForSingleObject(*pPort, dwMilliseconds) != WAIT_OBJECT_0) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Close may have emptied the list between the wait and this lock.
    if (m_Requests.empty()) {
        return FALSE;
    }
    request = m_Requests.front();
    m_Requests.pop_front();
    return TRUE;
}

BOOL CIOCPThreadPoolQueue::IsOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hPort != nullptr ? TRUE : FALSE;
}

BOOL CIOCPThreadPoolQueue::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_Requests.clear();
    m_hPort.reset();
    return TRUE;
}
