/*
 * Drives an accepted connection one phase at a time, without waiting, from its first byte to a
 * complete request or a reason for closing. Advance calls Step until the phase stops changing or
 * is over, and each Step leaves in m_events the readiness to wait for before the next call. The
 * assembler is made only when reading the request begins, and it fills m_Request, whose buffer the
 * destructor wipes and frees.
 */
#include "net/HttpConnectionRecord.h"

#include "net/ClientIO.h"
#include "platform/SecureWipe.h"
#include "platform/Waitable.h"

#include <new>

namespace {

// The request buffer starts at this and grows by it, as the worker's reader's does.
constexpr DWORD kGrowthStep = 4096;

}  // namespace

CHttpConnectionRecord::CHttpConnectionRecord() : m_events(CWaitable::kReadable) { }

CHttpConnectionRecord::~CHttpConnectionRecord()
{
    // The assembler was made over m_Request, and as a member it would outlive this body, so it
    // goes before the buffer is freed.
    m_pAssembler.reset();
    if (m_Request.m_pRawRequest != nullptr) {
        // The bytes may hold an Authorization header.
        SecureWipe(m_Request.m_pRawRequest, m_Request.m_dwRawRequestSize);
        delete[] m_Request.m_pRawRequest;
    }
}

CHttpConnectionRecord::EPhase CHttpConnectionRecord::Advance()
{
    try {
        // Each step that finishes its phase goes straight on: the bytes of the next are often there.
        EPhase before;
        // An unchanged phase means the socket has no more to give for now. A plain HTTP request
        // already received in full goes kSilent, kRequest, kComplete in one call.
        do {
            before = m_phase;
            m_phase = Step();
        } while (m_phase != before && !IsOver());
    } catch (const std::bad_alloc&) {
        m_phase = EPhase::kClosed;
    }
    return m_phase;
}

CHttpConnectionRecord::EPhase CHttpConnectionRecord::Step()
{
    // Reset on every step: a handshake that wanted to write may have left kWritable here, and the
    // steps after it wait for bytes to read.
    m_events = CWaitable::kReadable;
    switch (m_phase) {
    case EPhase::kSilent:
        switch (m_Socket.PeekArrival()) {
        case CHttpSocket::EArrival::kNothing: return EPhase::kSilent;
        case CHttpSocket::EArrival::kClosed: return EPhase::kClosed;  // gone without a word
        case CHttpSocket::EArrival::kData: break;
        }
        if (m_pSSLContext == nullptr) {
            m_pAssembler = std::make_unique<CRequestAssembler>(m_Request, kGrowthStep);
            return EPhase::kRequest;
        }
        // The handshake's first step follows in the same Advance, since the phase has changed.
        return m_SSL.Create(*m_pSSLContext, m_Socket.GetHandle()) ? EPhase::kHandshake : EPhase::kNoTlsObject;
    case EPhase::kHandshake:
        switch (m_SSL.AcceptStep(m_nHandshakeResult, m_nHandshakeError)) {
        case CSSLConnection::EStep::kWantRead: return EPhase::kHandshake;
        case CSSLConnection::EStep::kWantWrite: m_events = CWaitable::kWritable; return EPhase::kHandshake;
        case CSSLConnection::EStep::kFailed: return EPhase::kHandshakeFailed;
        case CSSLConnection::EStep::kDone: break;
        }
        m_pAssembler = std::make_unique<CRequestAssembler>(m_Request, kGrowthStep);
        return EPhase::kRequest;
    case EPhase::kRequest:
        switch (ReadAvailable(*m_pAssembler, m_Socket, m_SSL)) {
        case EReadStep::kWantRead: return EPhase::kRequest;
        case EReadStep::kComplete: return EPhase::kComplete;
        case EReadStep::kTooLarge: m_pAssembler->Fail(true); return EPhase::kTooLarge;
        case EReadStep::kFailed: m_pAssembler->Fail(); return EPhase::kClosed;
        }
        return EPhase::kClosed;
    default: return m_phase;
    }
}

void CHttpConnectionRecord::TimeOut()
{
    m_phase = m_phase == EPhase::kHandshake ? EPhase::kHandshakeFailed : EPhase::kClosed;
}

std::string_view CHttpConnectionRecord::Request() const
{
    return m_Request.m_pRawRequest != nullptr ? std::string_view(m_Request.m_pRawRequest, m_Request.m_dwRawRequestSize)
                                              : std::string_view();
}

void CHttpConnectionRecord::GiveBack()
{
    if (m_pReturns != nullptr) {
        m_pReturns->GiveBack(this);
    } else {
        // Either way the caller must not touch the record afterwards.
        delete this;
    }
}
