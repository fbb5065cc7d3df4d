/*
 * Default bodies for the queue interface; because Create gives FALSE, CThreadPoolServer::Start
 * with a plain base object fails and deletes it before any worker is made.
 */
#include "net/ThreadPoolQueue.h"

// The interface refuses everything; a pool started with it gets no work.

BOOL CThreadPoolQueue::Create(int nQueueSize)
{
    (void)nQueueSize;
    return FALSE;
}

BOOL CThreadPoolQueue::AddRequest(const CThreadPoolRequest& request, DWORD dwMilliseconds, BOOL bLock)
{
    (void)request;
    (void)dwMilliseconds;
    (void)bLock;
    return FALSE;
}

BOOL CThreadPoolQueue::AddRequestNoLimit(const CThreadPoolRequest& request, BOOL bLock)
{
    (void)request;
    (void)bLock;
    return FALSE;
}

BOOL CThreadPoolQueue::TakeRequest(CThreadPoolRequest& request, int nThreadIndex, DWORD dwMilliseconds, BOOL bLock,
                                   BOOL bPumpMessages)
{
    (void)request;
    (void)nThreadIndex;
    (void)dwMilliseconds;
    (void)bLock;
    (void)bPumpMessages;
    return FALSE;
}

// FALSE makes CThreadPoolServer::Stop skip the close requests.
BOOL CThreadPoolQueue::IsOpen()
{
    return FALSE;
}

// With FALSE, CloseRequestFor leaves a close request open to whichever worker takes it, and
// SetRecyclePeriodMs refuses to start recycling.
BOOL CThreadPoolQueue::SupportsDirected()
{
    return FALSE;
}

int CThreadPoolQueue::DiscardCloseRequests(int nThreadIndex)
{
    (void)nThreadIndex;
    return 0;
}
