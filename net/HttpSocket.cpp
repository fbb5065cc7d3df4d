#include "net/HttpSocket.h"

#include "net/Deadline.h"
#include "net/RequestAssembler.h"
#include "net/ThreadPoolClient.h"
#include "net/WaitableTimer.h"
#include "platform/Socket.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

// What one receive gave: bytes, the peer closing, nothing yet (a spurious wake), or an error.
enum class EReceive { kData, kClosed, kNothing, kError };

EReceive ReceiveSome(CNetSocket& socket, CRequestAssembler& assembler, int& nCount)
{
    try {
        nCount = socket.Receive(assembler.Tail(), assembler.Room(), kMsgDontWait);
    } catch (CNetSocketException* e) {
        const bool bWouldBlock = sys::IsWouldBlock(e->m_nError);
        e->Delete();
        return bWouldBlock ? EReceive::kNothing : EReceive::kError;
    }
    return nCount == 0 ? EReceive::kClosed : EReceive::kData;
}

// One receive after the socket woke the reader. True when the read is over, with its result in
// bResult; false when the reader waits again.
bool ReceiveStep(CNetSocket& socket, CRequestAssembler& assembler, bool& bResult)
{
    int nCount = 0;
    switch (ReceiveSome(socket, assembler, nCount)) {
    case EReceive::kNothing: return false;
    case EReceive::kClosed:  // poll() would report the closed socket readable for ever
    case EReceive::kError: bResult = assembler.Fail(); return true;
    case EReceive::kData: break;
    }
    switch (assembler.Received(nCount)) {
    case CRequestAssembler::EState::kComplete: bResult = true; return true;
    case CRequestAssembler::EState::kTooLarge: bResult = assembler.Fail(true); return true;
    case CRequestAssembler::EState::kIncomplete: break;
    }
    return false;
}

// Out of memory for the growing buffer: the read fails, keeping what came NUL-terminated.
bool FailWithoutMemory(CRawRequestBuffer& request)
{
    if (request.m_pRawRequest != nullptr) {
        request.m_pRawRequest[request.m_dwRawRequestSize] = '\0';
    }
    return false;
}

}  // namespace

void CHttpSocket::SendAll(const void* pData, DWORD dwLength, DWORD dwTimeout)
{
    const char* p = static_cast<const char*>(pData);
    DWORD dwSent = 0;
    while (dwSent < dwLength) {
        const int nChunk = static_cast<int>(std::min<DWORD>(dwLength - dwSent, INT_MAX));
        try {
            // Never blocks, whatever the socket's mode: the wait below carries the limit.
            dwSent += static_cast<DWORD>(Send(p + dwSent, nChunk, kMsgDontWait));
        } catch (CNetSocketException* e) {
            if (!sys::IsWouldBlock(e->m_nError)) {
                throw;
            }
            e->Delete();
            if (!WaitWritable(dwTimeout)) {
                CNetSocketException::Throw(WSAEWOULDBLOCK);
            }
        }
    }
}

bool CHttpSocket::ReceiveRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep,
                                 CThreadPoolClient* pWorker, CWaitableTimer& timer, CWaitable& evtStop,
                                 CWaitable* pSocketEvent)
{
    try {
        CRequestAssembler assembler(request, dwGrowthStep);
        CFdWaitable ownReadable(m_hSocket, CWaitable::kReadable);
        CWaitable* pSocket = pSocketEvent != nullptr ? pSocketEvent : &ownReadable;
        // Armed once, when the read starts: the whole request must come within dwTimeout, however
        // the client spaces its bytes (this also holds for a caller that armed it long before).
        if (!timer.IsValid() || !timer.SetOnceOffRelative(dwTimeout)) {
            return assembler.Fail();
        }
        for (;;) {
            if (pWorker != nullptr && pWorker->IsStopRequested()) {
                return assembler.Fail();
            }
            // The deadline and the stop event come first: bytes arriving at the same moment do
            // not stretch the read.
            const DWORD dwWait = WaitForMultipleObjects({&timer.GetWaitable(), &evtStop, pSocket}, false, INFINITE);
            if (dwWait != WAIT_OBJECT_0 + 2) {
                return assembler.Fail();  // time over, asked to stop, or the wait failed
            }
            bool bResult = false;
            if (ReceiveStep(*this, assembler, bResult)) {
                return bResult;
            }
        }
    } catch (const std::bad_alloc&) {
        return FailWithoutMemory(request);
    }
}

bool CHttpSocket::ReceiveRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep,
                                       CThreadPoolClient* pWorker)
{
    try {
        CRequestAssembler assembler(request, dwGrowthStep);
        CFdWaitable readable(m_hSocket, CWaitable::kReadable);
        const CDeadline deadline(dwTimeout);
        for (;;) {
            if (pWorker != nullptr && pWorker->IsStopRequested()) {
                return assembler.Fail();
            }
            const DWORD dwLeft = deadline.Remaining();
            if (dwLeft == 0) {
                return assembler.Fail();
            }
            // The worker's stop event is part of the wait, so a pool shutdown ends it at once
            // instead of at the deadline.
            const DWORD dwWait = pWorker != nullptr
                                     ? WaitForMultipleObjects({&readable, &pWorker->m_evtRequestToStop}, false, dwLeft)
                                     : WaitForSingleObject(readable, dwLeft);
            if (dwWait != WAIT_OBJECT_0) {
                return assembler.Fail();
            }
            bool bResult = false;
            if (ReceiveStep(*this, assembler, bResult)) {
                return bResult;
            }
        }
    } catch (const std::bad_alloc&) {
        return FailWithoutMemory(request);
    }
}

bool CHttpSocket::SetNonBlocking()
{
    return sys::SetNonBlocking(m_hSocket, true) == 0;
}

bool CHttpSocket::DeferAccept(DWORD dwSeconds)
{
    return sys::SetDeferAccept(m_hSocket, static_cast<int>(std::min<DWORD>(dwSeconds, INT_MAX))) == 0;
}

CHttpSocket::EArrival CHttpSocket::PeekArrival()
{
    char c = 0;
    try {
        return Receive(&c, 1, kMsgPeek | kMsgDontWait) > 0 ? EArrival::kData : EArrival::kClosed;
    } catch (CNetSocketException* e) {
        const bool bWouldBlock = sys::IsWouldBlock(e->m_nError);
        e->Delete();
        return bWouldBlock ? EArrival::kNothing : EArrival::kClosed;
    }
}

bool CHttpSocket::IsPeerGone() const
{
    return m_hSocket != INVALID_SOCKET && sys::PeerHasClosed(m_hSocket);
}
