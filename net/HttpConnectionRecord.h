#pragma once
// An accepted connection on its way from the listener through the queue to a worker. The
// listener's loop moves it forward without waiting (Advance, each time its socket is ready):
// from silence to the TLS handshake (none for plain HTTP) to the reading of its first request,
// so that it reaches the queue only complete. The worker that takes it owns it (it moves the
// socket and the TLS object into its own and copies the bytes) and, done, gives it back with its
// TLS object to the loop's m_pReturns to be freed on the loop's thread; a record still queued
// when the pool stops is deleted by CHttpDirectedThreadPoolQueue, which closes it.
#include "net/ConnectionReturns.h"
#include "net/HttpSocket.h"
#include "net/RawRequestBuffer.h"
#include "net/RequestAssembler.h"
#include "net/SSLConnection.h"
#include "net/SSLServerContext.h"
#include "platform/Socket.h"

#include <memory>
#include <string_view>

struct CHttpConnectionRecord {
    enum class EPhase {
        // Still on the way: nothing came yet, the handshake, the request.
        kSilent,
        kHandshake,
        kRequest,
        // Over: complete (for the queue); or closed for one of these reasons.
        kComplete,
        kTooLarge,
        kHandshakeFailed,
        kNoTlsObject,
        kClosed,
    };

    CHttpConnectionRecord();
    ~CHttpConnectionRecord();
    CHttpConnectionRecord(const CHttpConnectionRecord&) = delete;
    CHttpConnectionRecord& operator=(const CHttpConnectionRecord&) = delete;

    // Goes as far as what has come allows, without waiting; returns the phase it is in then.
    EPhase Advance();
    // Its deadline has passed: a handshake under way failed (with its last step's codes),
    // anything else is closed.
    void TimeOut();
    bool IsOver() const { return m_phase > EPhase::kRequest; }
    // What the socket must become for the next step: CWaitable::kReadable or kWritable.
    short WaitsFor() const { return m_events; }
    // The received bytes (a NUL follows them); null data when none came.
    std::string_view Request() const;
    // Done with: to the loop that made it (m_pReturns), else deleted here.
    void GiveBack();

    // The client's socket address as Accept filled it (IPv4 or IPv6).
    unsigned char m_ClientAddress[kSocketAddressSize] = {};
    CHttpSocket m_Socket;
    // The listener's context, not owned; null for plain HTTP.
    CSSLServerContext* m_pSSLContext = nullptr;
    // Where the worker gives the record back (the loop's, which outlives the pool); null: none.
    CConnectionReturns* m_pReturns = nullptr;
    // The next record given back before this one (CConnectionReturns's list).
    CHttpConnectionRecord* m_pNextReturned = nullptr;
    // Declared after the socket, so that its close alert goes out before the socket closes.
    CSSLConnection m_SSL;
    CRawRequestBuffer m_Request;
    EPhase m_phase = EPhase::kSilent;
    // The last SSL_accept result and SSL_get_error code of the handshake.
    int m_nHandshakeResult = 0;
    int m_nHandshakeError = 0;

private:
    EPhase Step();
    short m_events;
    std::unique_ptr<CRequestAssembler> m_pAssembler;
};
