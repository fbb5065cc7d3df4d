/*
 * Hands requests from posting threads to pool workers through one list, with semaphores counting
 * what is ready and which places are free. A request is directed at one worker or open to
 * whichever takes it first, and each kind has its own semaphores. AddRequest takes a place, lists
 * the request and signals it; TakeRequest waits for the signal, removes the entry and gives the
 * place back. Workers about to sleep may first watch in Spin, and undirected posts can be held for
 * them without a signal. Create must succeed before TakeRequest, which throws on a closed queue.
 */
#include "net/DirectedThreadPoolQueue.h"

#include "platform/ui/Window.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Holds the lock only when the caller asked for it.
class COptionalLock {
public:
    // The choice is stored as a null or set pointer, so the destructor unlocks exactly when the
    // constructor locked.
    COptionalLock(CCriticalSection& cs, BOOL bLock) : m_pcs(bLock ? &cs : nullptr)
    {
        if (m_pcs != nullptr) {
            m_pcs->Lock();
        }
    }
    ~COptionalLock()
    {
        if (m_pcs != nullptr) {
            m_pcs->Unlock();
        }
    }
    COptionalLock(const COptionalLock&) = delete;
    COptionalLock& operator=(const COptionalLock&) = delete;

private:
    CCriticalSection* m_pcs;
};

}  // namespace

CDirectedThreadPoolQueue::~CDirectedThreadPoolQueue()
{
    Close(TRUE);
}

// nQueueSize is both the number of workers and the places of each semaphore. With 4 there are 4
// places for undirected requests and 4 more for each of the 4 workers, 20 in all. Free semaphores
// start full and ready ones at zero.
BOOL CDirectedThreadPoolQueue::Create(int nQueueSize)
{
    Close(TRUE);
    if (nQueueSize <= 0) {
        return FALSE;
    }
    CSingleLock lock(m_csRequests);
    bool bOK = true;
    m_hFreeSlots = std::make_unique<CSemaphore>(nQueueSize, nQueueSize);
    bOK = bOK && m_hFreeSlots->IsValid();
    for (int i = 0; bOK && i < nQueueSize; ++i) {
        m_FreeSlotsPerWorker.push_back(std::make_unique<CSemaphore>(nQueueSize, nQueueSize));
        bOK = m_FreeSlotsPerWorker.back()->IsValid();
    }
    if (bOK) {
        m_hUndirectedReady = std::make_unique<CSemaphore>(0, nQueueSize);
        bOK = m_hUndirectedReady->IsValid();
    }
    for (int i = 0; bOK && i < nQueueSize; ++i) {
        m_ReadyPerWorker.push_back(std::make_unique<CSemaphore>(0, nQueueSize));
        bOK = m_ReadyPerWorker.back()->IsValid();
    }
    if (!bOK) {
        // Close locks m_csRequests again while this thread holds it, so the critical section must
        // allow re-entry by its owner.
        Close(TRUE);
        return FALSE;
    }
    // A worker whose wait set cannot be made waits with WaitForMultipleObjects instead.
    for (int i = 0; i < nQueueSize; ++i) {
        // The order matters: TakeRequest reads index 0 as the worker's own semaphore and index 1
        // as the undirected one, here and in its other waits.
        m_WaitSetPerWorker.push_back(std::make_unique<CWaitSet>(
            std::vector<CWaitable*>{m_ReadyPerWorker[static_cast<std::size_t>(i)].get(), m_hUndirectedReady.get()},
            std::vector<bool>{false, true}));
    }
    return TRUE;
}

void CDirectedThreadPoolQueue::CheckIndex(int nThreadIndex) const
{
    // After Close the vector is empty, so any index throws; a directed post to a closed queue
    // therefore throws where an undirected one returns FALSE.
    if (nThreadIndex < 0 || static_cast<std::size_t>(nThreadIndex) >= m_ReadyPerWorker.size()) {
        throw std::invalid_argument("worker index outside the queue");
    }
}

BOOL CDirectedThreadPoolQueue::AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock)
{
    CSemaphore* pFree = nullptr;
    if (request.m_bDirected) {
        CheckIndex(request.m_nTargetThread);
        pFree = m_FreeSlotsPerWorker[static_cast<std::size_t>(request.m_nTargetThread)].get();
    } else {
        pFree = m_hFreeSlots.get();
    }
    // The wait for a place comes before the lock. Waiting inside it would block the workers, who
    // need the lock to remove a request and free a place.
    if (pFree == nullptr || WaitForSingleObject(*pFree, dwMilliseconds) != WAIT_OBJECT_0) {
        return FALSE;
    }
    // With a place taken the ready count is below its maximum, so the worker is woken after the
    // lock is left: the worker it wakes does not find the lock still held.
    CSemaphore* pReady = nullptr;
    {
        COptionalLock lock(m_csRequests, bLock);
        pReady = ReadyFor(request);
        if (pReady != nullptr) {
            m_Requests.push_back(request);
            // A held request gets no ready signal, since a sleeper would otherwise wake for work
            // that a watcher is about to take. Its place stays taken until Spin releases it.
            if (HoldForSpinner(request)) {
                return TRUE;
            }
        }
    }
    if (pReady == nullptr) {
        pFree->Release(1);  // the place taken above was not used
        return FALSE;
    }
    if (pReady->Release(1)) {
        return TRUE;
    }
    // The system's object failed: the request goes again, unless a worker has taken it already.
    COptionalLock lock(m_csRequests, bLock);
    const auto it = std::find_if(m_Requests.rbegin(), m_Requests.rend(), [&request](const CThreadPoolRequest& r) {
        return r.m_pData == request.m_pData && r.m_nType == request.m_nType && r.m_bDirected == request.m_bDirected &&
               r.m_nTargetThread == request.m_nTargetThread;
    });
    if (it == m_Requests.rend()) {
        return TRUE;
    }
    // Turns the reverse iterator into a forward one for the same element: in a list of 3, a match
    // at rbegin() gives begin() + 2. The search ran from the back to withdraw the newest equal
    // entry.
    m_Requests.erase(std::next(it).base());
    pFree->Release(1);
    return FALSE;
}

CSemaphore* CDirectedThreadPoolQueue::ReadyFor(const CThreadPoolRequest& request)
{
    if (request.m_bDirected) {
        CheckIndex(request.m_nTargetThread);
        return m_ReadyPerWorker[static_cast<std::size_t>(request.m_nTargetThread)].get();
    }
    return m_hUndirectedReady.get();
}

// Called within AddRequest's lock scope, so the two counts are compared together. With 2 workers
// watching and 1 request held, the next undirected post is held too; the one after it goes to the
// semaphore. The release order pairs with the acquire load in Spin's loop.
bool CDirectedThreadPoolQueue::HoldForSpinner(const CThreadPoolRequest& request)
{
    if (request.m_bDirected || m_nSpinning <= m_nHeldForSpinners.load()) {
        return false;
    }
    m_nHeldForSpinners.fetch_add(1, std::memory_order_release);
    return true;
}

// Watches for work for at most m_spinTime before the worker sleeps. True means a request was taken
// and its place freed; false sends the caller on to its normal wait, also when one of the
// semaphores became ready.
bool CDirectedThreadPoolQueue::Spin(CThreadPoolRequest& request, int nThreadIndex, BOOL bLock)
{
    if (m_spinTime.count() <= 0) {
        return false;
    }
    {
        COptionalLock lock(m_csRequests, bLock);
        // Counted under the lock, because from here on a post may rely on this worker and skip the
        // signal.
        ++m_nSpinning;
    }
    const CSemaphore& ownReady = *m_ReadyPerWorker[static_cast<std::size_t>(nThreadIndex)];
    const auto until = std::chrono::steady_clock::now() + m_spinTime;
    // Its own requests and the counted ones are taken by the wait that follows.
    while (m_nHeldForSpinners.load(std::memory_order_acquire) == 0 && ownReady.PeekSignal() == 0 &&
           m_hUndirectedReady->PeekSignal() == 0 && std::chrono::steady_clock::now() < until) {
    }
    bool bTaken = false;
    LONG lPassOn = 0;
    {
        COptionalLock lock(m_csRequests, bLock);
        --m_nSpinning;
        if (m_nHeldForSpinners.load() > 0) {
            // Takes the oldest undirected request, which need not be the one that was held. The
            // totals still match: one entry leaves the list and one leaves the held count, and
            // signalled entries keep their signals.
            const int nFound = FindUndirected();
            if (nFound >= 0) {
                request = m_Requests[static_cast<std::size_t>(nFound)];
                m_Requests.erase(m_Requests.begin() + nFound);
                m_nHeldForSpinners.fetch_sub(1);
                bTaken = true;
            }
        }
        // Held for watchers that have stopped watching: they are counted for the sleepers now.
        if (m_nHeldForSpinners.load() > m_nSpinning) {
            lPassOn = m_nHeldForSpinners.load() - m_nSpinning;
            m_nHeldForSpinners.store(m_nSpinning);
        }
    }
    // These requests are listed but have never been signalled; without this release no sleeping
    // worker would wake for them.
    if (lPassOn > 0) {
        m_hUndirectedReady->Release(lPassOn);
    }
    if (bTaken) {
        m_hFreeSlots->Release(1);
    }
    return bTaken;
}

int CDirectedThreadPoolQueue::GetSpinningCount()
{
    CSingleLock lock(m_csRequests);
    return m_nSpinning;
}

// Takes no place and does not wait, and it signals directly without holding the request for a
// watcher.
BOOL CDirectedThreadPoolQueue::AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock)
{
    COptionalLock lock(m_csRequests, bLock);
    CSemaphore* pReady = ReadyFor(request);
    if (pReady == nullptr) {
        return FALSE;
    }
    m_Requests.push_back(request);
    // Signalled inside the lock's scope, so the last entry is still this request if pop_back has
    // to undo it.
    if (!pReady->Release(1)) {
        m_Requests.pop_back();  // the ready count is at its maximum
        return FALSE;
    }
    return TRUE;
}

BOOL CDirectedThreadPoolQueue::TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds,
                                           BOOL bLock, BOOL bPumpMessages)
{
    CheckIndex(nThreadIndex);
    CSemaphore& ownReady = *m_ReadyPerWorker[static_cast<std::size_t>(nThreadIndex)];
    // Watching is tried only when the worker would really sleep: not for a poll with time 0, not
    // when messages must be pumped, and not when something is ready already.
    if (dwMilliseconds != 0 && !bPumpMessages && ownReady.PeekSignal() == 0 && m_hUndirectedReady->PeekSignal() == 0 &&
        Spin(request, nThreadIndex, bLock)) {
        return TRUE;
    }
    // The worker's own requests come first in the list, so they win when both are ready.
    DWORD dwWait;
    if (bPumpMessages) {
        dwWait = WaitForMultipleObjects({&ownReady, m_hUndirectedReady.get(), &GetCurrentThreadQueueWaitable()}, false,
                                        dwMilliseconds);
        // A window message ends the call with FALSE although no request was taken, so the caller
        // has to call again.
        if (dwWait == WAIT_OBJECT_0 + 2) {
            PumpWaitingMessages();
            return FALSE;
        }
    } else if (CWaitSet& waitSet = *m_WaitSetPerWorker[static_cast<std::size_t>(nThreadIndex)]; waitSet.IsValid()) {
        dwWait = waitSet.WaitAny(dwMilliseconds);
    } else {
        dwWait = WaitForMultipleObjects({&ownReady, m_hUndirectedReady.get()}, false, dwMilliseconds);
    }
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_OBJECT_0 + 1) {
        return FALSE;
    }
    const bool bDirected = dwWait == WAIT_OBJECT_0;

    CSemaphore* pFree = nullptr;
    {
        COptionalLock lock(m_csRequests, bLock);
        const int nFound = bDirected ? FindDirected(nThreadIndex) : FindUndirected();
        // The wait has already used up the ready count, but the list may have been emptied before
        // the lock was taken.
        if (nFound < 0) {
            return FALSE;
        }
        request = m_Requests[static_cast<std::size_t>(nFound)];
        m_Requests.erase(m_Requests.begin() + nFound);
        pFree = bDirected ? m_FreeSlotsPerWorker[static_cast<std::size_t>(nThreadIndex)].get() : m_hFreeSlots.get();
    }
    // Outside the lock, as the post's wake-up: a poster waiting for the place finds it free.
    pFree->Release(1);
    return TRUE;
}

BOOL CDirectedThreadPoolQueue::IsOpen()
{
    CSingleLock lock(m_csRequests);
    // m_hFreeSlots doubles as the open flag: Create sets it and Close resets it.
    return m_hFreeSlots != nullptr ? TRUE : FALSE;
}

int CDirectedThreadPoolQueue::DiscardCloseRequests(int nThreadIndex)
{
    CSingleLock lock(m_csRequests);
    CheckIndex(nThreadIndex);
    const std::size_t index = static_cast<std::size_t>(nThreadIndex);
    int nRemoved = 0;
    for (std::size_t i = 0; i < m_Requests.size();) {
        const CThreadPoolRequest& r = m_Requests[i];
        // Only the worker itself takes its directed requests, and its thread has ended, so its
        // ready count can be taken back here without a race.
        if (r.m_bDirected && r.m_nTargetThread == nThreadIndex && r.m_nType == CThreadPoolRequest::kClose &&
            WaitForSingleObject(*m_ReadyPerWorker[index], 0) == WAIT_OBJECT_0) {
            // The ready count was taken by the last test of the condition, so unrelated entries do
            // not use one up. Entry, count and place go together, and i stays put because the next
            // entry moves into this position.
            m_Requests.erase(m_Requests.begin() + static_cast<std::ptrdiff_t>(i));
            m_FreeSlotsPerWorker[index]->Release(1);
            ++nRemoved;
        } else {
            ++i;
        }
    }
    return nRemoved;
}

BOOL CDirectedThreadPoolQueue::Close(BOOL bLock)
{
    COptionalLock lock(m_csRequests, bLock);
    m_Requests.clear();
    m_nHeldForSpinners.store(0);
    m_WaitSetPerWorker.clear();  // before the semaphores it holds
    m_hFreeSlots.reset();
    m_FreeSlotsPerWorker.clear();
    m_hUndirectedReady.reset();
    m_ReadyPerWorker.clear();
    return TRUE;
}

// Scans from the front, where the oldest entries are, so a worker gets its own requests in the
// order they were posted.
int CDirectedThreadPoolQueue::FindDirected(int nThreadIndex)
{
    for (std::size_t i = 0; i < m_Requests.size(); ++i) {
        if (m_Requests[i].m_bDirected && m_Requests[i].m_nTargetThread == nThreadIndex) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Held and signalled requests look alike here; the counts, not the entries, tell them apart.
int CDirectedThreadPoolQueue::FindUndirected()
{
    for (std::size_t i = 0; i < m_Requests.size(); ++i) {
        if (!m_Requests[i].m_bDirected) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CDirectedThreadPoolQueue::GetPendingCount()
{
    CSingleLock lock(m_csRequests);
    // Covers directed, undirected and held requests alike, as all of them stay in the list until
    // taken.
    return static_cast<int>(m_Requests.size());
}
