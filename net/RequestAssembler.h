#pragma once
// The rules all three request readers share: the raw buffer starts at the growth step and grows
// by it whenever a read fills the room, a NUL always follows the received bytes, and the request
// is complete at the first "\r\n\r\n" plus the Content-Length of its header lines. Lines after
// the blank line are body, never headers. A length that is not a plain number, or two that
// disagree, leave the length unknown: the request is complete at the blank line and the parser
// answers it as a bad request. Past kMaxRequestSize the request is refused.
//
// The blank line and the header lines are found incrementally, which gives the same answer as
// searching the whole buffer on every pass, without a cost that grows with the square of the size.
#include "net/RawRequestBuffer.h"
#include "platform/Types.h"

// What reading the bytes a connection has brought so far, without waiting, gave.
enum class EReadStep { kComplete, kTooLarge, kWantRead, kFailed };

class CRequestAssembler {
public:
    enum class EState { kIncomplete, kComplete, kTooLarge };

    // Frees any buffer the record holds and allocates a new one of the growth step.
    // Throws std::bad_alloc (the readers turn it into a failed read).
    CRequestAssembler(CRawRequestBuffer& request, DWORD dwGrowthStep);

    char* Tail() const { return m_request.m_pRawRequest + m_request.m_dwRawRequestSize; }
    // capacity - n - 1, not below 0.
    int Room() const;
    // Accounts for nCount bytes received at Tail(); may throw std::bad_alloc when growing.
    EState Received(int nCount);
    // True when the expected total is known and reached (the TLS reader checks it before waiting).
    bool TotalReached() const;
    // Ends a read that failed; the bytes stay, NUL-terminated. Always false.
    bool Fail(bool bTooLarge = false);

    // -1 while no usable length has been read.
    int ContentLength() const { return m_bBadLength ? -1 : m_nContentLength; }

private:
    void ScanLines();
    void ParseLine(const char* pBegin, const char* pEnd);

    CRawRequestBuffer& m_request;
    DWORD m_dwGrowthStep;
    DWORD m_dwCapacity;
    // Offset of the first "\r\n\r\n", -1 until found; the search resumes at m_dwSearched.
    long m_lBlankLine = -1;
    DWORD m_dwSearched = 0;
    // Start of the first line not yet examined; the scan ends with the header lines.
    DWORD m_dwLineStart = 0;
    bool m_bHeadScanned = false;
    int m_nContentLength = -1;
    bool m_bBadLength = false;
    long long m_llExpectedTotal = -1;
};
