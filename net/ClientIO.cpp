/*
 * Receives requests and sends replies over one connection, through OpenSSL when the connection
 * holds an SSL object and through the plain socket otherwise. ReceiveTlsRequest runs the waiting
 * loop and lets ReadTlsAvailable drain what OpenSSL can deliver into a CRequestAssembler, whose
 * state decides whether to go on. ReadAvailable offers the same draining step without a wait.
 * Receiving functions report failure in their return value, while SendTlsData throws.
 */
#include "net/ClientIO.h"

#include "net/Deadline.h"
#include "net/RequestAssembler.h"
#include "net/ThreadPoolClient.h"
#include "net/WaitableTimer.h"
#include "platform/Socket.h"

#include <algorithm>
#include <climits>
#include <new>
#include <openssl/err.h>
#include <openssl/ssl.h>

bool ReceiveClientRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                          CSSLConnection& connection, CThreadPoolClient* pWorker, CWaitableTimer& timer,
                          CWaitable& evtStop, CWaitable* pSocketEvent)
{
    if (connection.Get() != nullptr) {
        return ReceiveTlsRequest(request, dwTimeout, dwGrowthStep, socket, connection, pWorker);
    }
    return socket.ReceiveRequest(request, dwTimeout, dwGrowthStep, pWorker, timer, evtStop, pSocketEvent);
}

bool ReceiveClientRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                                CSSLConnection& connection, CThreadPoolClient* pWorker)
{
    if (connection.Get() != nullptr) {
        return ReceiveTlsRequest(request, dwTimeout, dwGrowthStep, socket, connection, pWorker);
    }
    return socket.ReceiveRequestPolled(request, dwTimeout, dwGrowthStep, pWorker);
}

int SendClientData(const void* pData, DWORD dwLength, DWORD dwTimeout, CHttpSocket& socket, CSSLConnection& connection)
{
    if (connection.Get() != nullptr) {
        return SendTlsData(pData, dwLength, dwTimeout, socket, connection);
    }
    // SendAll returns no count; it reports failure by throwing, so reaching the next line means
    // the full length went out.
    socket.SendAll(pData, dwLength, dwTimeout);
    return static_cast<int>(dwLength);
}

bool ReceiveTlsRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                       CSSLConnection& connection, CThreadPoolClient* pWorker)
{
    SSL* pSSL = connection.Get();
    try {
        CRequestAssembler assembler(request, dwGrowthStep);
        if (pSSL == nullptr) {
            return assembler.Fail();
        }
        CFdWaitable readable(socket.GetHandle(), CWaitable::kReadable);
        // Made once, outside the loop, so the passes share it: with dwTimeout 5000 and a first
        // record after 3000 ms, the next wait gets at most 2000.
        const CDeadline deadline(dwTimeout);
        for (;;) {
            // Checked on each pass because a pass with pending decrypted bytes skips the wait, and
            // with it the stop event.
            if (pWorker != nullptr && pWorker->IsStopRequested()) {
                return assembler.Fail();
            }
            if (assembler.TotalReached()) {
                return true;
            }
            // The whole request must come within dwTimeout, however the client spaces its records.
            const DWORD dwLeft = deadline.Remaining();
            if (dwLeft == 0) {
                return assembler.Fail();
            }
            // Bytes OpenSSL has already decrypted are not on the socket any more: no wait for them.
            if (SSL_pending(pSSL) <= 0) {
                const DWORD dwWait =
                    pWorker != nullptr
                        ? WaitForMultipleObjects({&readable, &pWorker->m_evtRequestToStop}, false, dwLeft)
                        : WaitForSingleObject(readable, dwLeft);
                // WAIT_OBJECT_0 stands for the readable socket. The stop event (WAIT_OBJECT_0 +
                // 1), a timeout and a failed wait all end the request here.
                if (dwWait != WAIT_OBJECT_0) {
                    return assembler.Fail();
                }
            }
            switch (ReadTlsAvailable(assembler, connection)) {
            case EReadStep::kComplete: return true;
            case EReadStep::kTooLarge: return assembler.Fail(true);
            case EReadStep::kFailed: return assembler.Fail();
            // This continue belongs to the for loop: the stop flag and the remaining time are
            // looked at again before the next wait.
            case EReadStep::kWantRead: continue;
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out while the request was being gathered. What has arrived is still
        // terminated at its recorded size, so it can be read as text; there may be no buffer at
        // all yet.
        if (request.m_pRawRequest != nullptr) {
            request.m_pRawRequest[request.m_dwRawRequestSize] = '\0';
        }
        return false;
    }
}

EReadStep ReadAvailable(CRequestAssembler& assembler, CHttpSocket& socket, CSSLConnection& connection)
{
    return connection.Get() != nullptr ? ReadTlsAvailable(assembler, connection) : socket.ReceiveAvailable(assembler);
}

EReadStep ReadTlsAvailable(CRequestAssembler& assembler, CSSLConnection& connection)
{
    SSL* pSSL = connection.Get();
    if (pSSL == nullptr) {
        return EReadStep::kFailed;
    }
    // Reads until OpenSSL has nothing more to give. Stopping after one successful read could leave
    // decrypted bytes inside OpenSSL, where a wait on the socket would not notice them.
    for (;;) {
        // SSL_get_error reads the thread's error queue: what an earlier connection left there
        // must not turn a want-read into a failure.
        ERR_clear_error();
        const int nRead = SSL_read(pSSL, assembler.Tail(), assembler.Room());
        if (nRead > 0) {
            switch (assembler.Received(nRead)) {
            case CRequestAssembler::EState::kComplete: return EReadStep::kComplete;
            case CRequestAssembler::EState::kTooLarge: return EReadStep::kTooLarge;
            case CRequestAssembler::EState::kIncomplete: continue;
            }
        }
        // A record still incomplete waits for more.
        return SSL_get_error(pSSL, nRead) == SSL_ERROR_WANT_READ ? EReadStep::kWantRead : EReadStep::kFailed;
    }
}

int SendTlsData(const void* pData, DWORD dwLength, DWORD dwTimeout, CHttpSocket& socket, CSSLConnection& connection)
{
    SSL* pSSL = connection.Get();
    if (pSSL == nullptr) {
        CNetSocketException::Throw(WSAEWOULDBLOCK);
    }
    // SSL_write takes an int; without the limit a DWORD above INT_MAX would turn negative.
    const int nLength = static_cast<int>(std::min<DWORD>(dwLength, INT_MAX));
    if (nLength == 0) {
        return 0;  // SSL_write of nothing has no defined result
    }
    for (;;) {
        ERR_clear_error();
        const int nWritten = SSL_write(pSSL, pData, nLength);
        if (nWritten > 0) {
            return nWritten;
        }
        // Only a full socket is worth another try. A want-read, a closed peer and a protocol error
        // all leave through the same exception.
        if (SSL_get_error(pSSL, nWritten) != SSL_ERROR_WANT_WRITE) {
            CNetSocketException::Throw(WSAEWOULDBLOCK);
        }
        // The write must be repeated with the same bytes once the socket takes more.
        bool bWritable = false;
        try {
            // Each wait gets dwTimeout afresh, so it limits one stall of the socket and not the
            // whole send.
            bWritable = socket.WaitWritable(dwTimeout);
        } catch (CNetSocketException* e) {
            // The exception is thrown by pointer and must be deleted here. Its own code is
            // dropped, and the caller sees WSAEWOULDBLOCK as for a timeout.
            e->Delete();
        }
        if (!bWritable) {
            CNetSocketException::Throw(WSAEWOULDBLOCK);
        }
    }
}
