#include "net/HttpSocket.h"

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
        // Armed here too, so that the limit holds even for a caller that armed it long before.
        if (!timer.IsValid() || !timer.SetOnceOffRelative(dwTimeout)) {
            return assembler.Fail();
        }
        for (;;) {
            if (pWorker != nullptr && pWorker->IsStopRequested()) {
                return assembler.Fail();
            }
            const DWORD dwWait = WaitForMultipleObjects({pSocket, &timer.GetWaitable(), &evtStop}, false, INFINITE);
            if (dwWait != WAIT_OBJECT_0) {
                return assembler.Fail();  // idle time over, asked to stop, or the wait failed
            }
            timer.SetOnceOffRelative(dwTimeout);
            int nCount = 0;
            switch (ReceiveSome(*this, assembler, nCount)) {
            case EReceive::kNothing:
                continue;
            case EReceive::kClosed:  // poll() would report the closed socket readable for ever
            case EReceive::kError:
                return assembler.Fail();
            case EReceive::kData:
                break;
            }
            switch (assembler.Received(nCount)) {
            case CRequestAssembler::EState::kComplete:
                return true;
            case CRequestAssembler::EState::kTooLarge:
                return assembler.Fail(true);
            case CRequestAssembler::EState::kIncomplete:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        if (request.m_pRawRequest != nullptr) {
            request.m_pRawRequest[request.m_dwRawRequestSize] = '\0';
        }
        return false;
    }
}

bool CHttpSocket::ReceiveRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep,
                                       CThreadPoolClient* pWorker)
{
    try {
        CRequestAssembler assembler(request, dwGrowthStep);
        CFdWaitable readable(m_hSocket, CWaitable::kReadable);
        for (;;) {
            if (pWorker != nullptr && pWorker->IsStopRequested()) {
                return assembler.Fail();
            }
            // The worker's stop event is part of the wait, so a pool shutdown ends it at once
            // instead of after the idle time.
            const DWORD dwWait = pWorker != nullptr
                                     ? WaitForMultipleObjects({&readable, &pWorker->m_evtRequestToStop}, false, dwTimeout)
                                     : WaitForSingleObject(readable, dwTimeout);
            if (dwWait != WAIT_OBJECT_0) {
                return assembler.Fail();
            }
            int nCount = 0;
            switch (ReceiveSome(*this, assembler, nCount)) {
            case EReceive::kNothing:
                continue;
            case EReceive::kClosed:
            case EReceive::kError:
                return assembler.Fail();
            case EReceive::kData:
                break;
            }
            switch (assembler.Received(nCount)) {
            case CRequestAssembler::EState::kComplete:
                return true;
            case CRequestAssembler::EState::kTooLarge:
                return assembler.Fail(true);
            case CRequestAssembler::EState::kIncomplete:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        if (request.m_pRawRequest != nullptr) {
            request.m_pRawRequest[request.m_dwRawRequestSize] = '\0';
        }
        return false;
    }
}
