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

    // Event reader. The whole request must come within dwTimeout of the start of the read: the
    // inactivity timer is armed once, then, in one wait per pass, the timer, evtStop (the
    // worker's reader stop event) and the socket's readability (pSocketEvent, or the socket
    // itself when null) are waited for, in that order. The timer, the stop event, a failed wait,
    // a receive error or the peer closing make the read fail. Never throws.
    bool ReceiveRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CThreadPoolClient* pWorker,
                        CWaitableTimer& timer, CWaitable& evtStop, CWaitable* pSocketEvent = nullptr);
    // Polled reader, used when no timer could be created: each pass checks the worker's stop flag,
    // then waits for the socket (or for the worker's stop event) for what is left of dwTimeout,
    // counted from the start of the read. Never throws.
    bool ReceiveRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep,
                              CThreadPoolClient* pWorker);

    // Listening socket: accept never blocks (a connection that went away between the wait and
    // the accept gives would-block, not a stuck listener).
    bool SetNonBlocking();
    // Listening socket: the kernel hands over a connection once its first bytes have come, or
    // after it has been silent for about dwSeconds. False when the system refuses.
    bool DeferAccept(DWORD dwSeconds);

    // What an accepted connection has sent so far, seen without taking it.
    enum class EArrival { kData, kNothing, kClosed };
    // kClosed: the peer closed or reset the connection before sending a byte.
    EArrival PeekArrival();

    // A connection whose request is being answered: true once the client has closed it (or it
    // broke), bytes still unread or not. Never waits, takes nothing.
    bool IsPeerGone() const;
};
