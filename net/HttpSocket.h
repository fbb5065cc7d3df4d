#pragma once
// The socket type of the HTTP server (listener and connections): sending a whole response
// within a write timeout and reading one complete request within an inactivity timeout.
#include "net/NetSocket.h"
#include "net/RawRequestBuffer.h"
#include "platform/Waitable.h"

class CThreadPoolClient;
class CWaitableTimer;

class CHttpSocket : public CNetSocket {
public:
    // Write readiness is the socket itself (one poll()), so no separate write-ready event exists.

    // Sends until every byte is gone. When the stack takes nothing for dwTimeout milliseconds
    // it throws WSAEWOULDBLOCK (10035); other failures throw their errno.
    void SendAll(const void* pData, DWORD dwLength, DWORD dwTimeout);

    // Event reader. Each pass waits, in one wait, for the socket's readability (pSocketEvent, or
    // the socket itself when null), the inactivity timer and evtStop (the worker's reader stop
    // event). Data re-arms the timer with dwTimeout, so the timeout counts silence, not the whole
    // request; the timer is also armed when the read starts. The timer, the stop event, a failed
    // wait, a receive error or the peer closing make the read fail. Never throws.
    bool ReceiveRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CThreadPoolClient* pWorker,
                        CWaitableTimer& timer, CWaitable& evtStop, CWaitable* pSocketEvent = nullptr);
    // Polled reader, used when no timer could be created: each pass checks the worker's stop flag,
    // then waits up to dwTimeout for the socket (or for the worker's stop event). Never throws.
    bool ReceiveRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep,
                              CThreadPoolClient* pWorker);
};
