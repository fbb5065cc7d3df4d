/*
 * Runs a pool worker's life: the start hook, the request loop and the exit hook. The loop takes
 * requests from the server's queue until a stop or close request, a closed queue or a FALSE from
 * ProcessRequest ends it.
 */
#include "net/ThreadPoolClient.h"

#include "net/ThreadPoolQueue.h"
#include "net/ThreadPoolServer.h"

void CThreadPoolClient::RequestStop()
{
    // Set before the event, so a thread woken by it already sees the flag.
    m_lRequestToStop.exchange(1);
    m_evtRequestToStop.SetEvent();
}

void CThreadPoolClient::ClearStopRequest()
{
    m_lRequestToStop.exchange(0);
    m_evtRequestToStop.ResetEvent();
}

BOOL CThreadPoolClient::ProcessRequest(CThreadPoolRequest& request)
{
    (void)request;
    return FALSE;
}

void CThreadPoolClient::ServeRequests()
{
    CThreadPoolQueue* pQueue = m_pPoolServer != nullptr ? m_pPoolServer->GetQueue() : nullptr;
    if (pQueue == nullptr) {
        return;
    }
    BOOL bKeep = TRUE;
    while (bKeep && !IsStopRequested()) {
        CThreadPoolRequest request;
        if (!pQueue->TakeRequest(request, m_nThreadIndex, INFINITE, TRUE, m_bPumpMessages)) {
            if (!pQueue->IsOpen()) {
                break;  // a closed queue answers at once for ever
            }
            continue;
        }
        if (request.m_nType == CThreadPoolRequest::kClose) {
            break;
        }
        bKeep = ProcessRequest(request);
    }
}

unsigned CThreadPoolClient::ThreadBody()
{
    // Stored before the event is signalled, so whoever waits on it reads the final result.
    m_bInitOK.exchange(OnThreadStart() ? TRUE : FALSE);
    m_evtInitCompleted.SetEvent();
    if (m_bInitOK.load()) {
        ServeRequests();
    }
    return static_cast<unsigned>(OnThreadExit());
}
