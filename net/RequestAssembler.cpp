/*
 * Collects one request in the record's buffer and decides after each receive whether it is
 * complete, too large or still short. A reader writes at most Room() bytes at Tail() and reports
 * the count to Received, which grows the buffer when full, looks for the blank line, has the
 * header lines scanned for a length and then compares sizes. The offsets reached are kept between
 * calls, so a later call resumes there. Growth moves the buffer, so Tail() must be fetched again
 * after each Received.
 */
#include "net/RequestAssembler.h"

#include "net/ContentLength.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

// The smallest step that still leaves room for a byte and the NUL.
constexpr DWORD kMinGrowthStep = 16;

}  // namespace

CRequestAssembler::CRequestAssembler(CRawRequestBuffer& request, DWORD dwGrowthStep)
    : m_request(request), m_dwGrowthStep(std::max(dwGrowthStep, kMinGrowthStep)), m_dwCapacity(m_dwGrowthStep)
{
    delete[] m_request.m_pRawRequest;
    // Cleared before the allocation: if new throws, the record holds null and not a freed pointer.
    m_request.m_pRawRequest = nullptr;
    m_request.m_dwRawRequestSize = 0;
    m_request.m_bRequestTooLarge = FALSE;
    m_request.m_pRawRequest = new char[m_dwCapacity];
    m_request.m_pRawRequest[0] = '\0';
}

int CRequestAssembler::Room() const
{
    // Signed 64-bit arithmetic keeps the subtraction from wrapping; the 1 is the place of the NUL.
    const long long room = static_cast<long long>(m_dwCapacity) - m_request.m_dwRawRequestSize - 1;
    return room < 0 ? 0 : static_cast<int>(std::min<long long>(room, INT_MAX));
}

CRequestAssembler::EState CRequestAssembler::Received(int nCount)
{
    // Taken before the size advances, since the test for a full buffer needs the room the read
    // had.
    const int nRoom = Room();
    if (nCount <= 0) {
        return EState::kIncomplete;
    }
    m_request.m_dwRawRequestSize += static_cast<DWORD>(nCount);
    m_request.m_pRawRequest[m_request.m_dwRawRequestSize] = '\0';

    // With a step of 16, 15 bytes fill the first buffer; it grows to 32 and the next read has room
    // for 16.
    if (nCount == nRoom) {
        const DWORD dwNewCapacity = m_dwCapacity + m_dwGrowthStep;
        char* pNew = new char[dwNewCapacity];
        // The extra byte copies the NUL along.
        std::memcpy(pNew, m_request.m_pRawRequest, m_request.m_dwRawRequestSize + 1);
        delete[] m_request.m_pRawRequest;
        m_request.m_pRawRequest = pNew;
        m_dwCapacity = dwNewCapacity;
    }

    const DWORD n = m_request.m_dwRawRequestSize;
    const char* p = m_request.m_pRawRequest;
    if (m_lBlankLine < 0) {
        // Resume three bytes back: the marker may straddle two receives.
        DWORD from = m_dwSearched >= 3 ? m_dwSearched - 3 : 0;
        std::string_view rest(p + from, n - from);
        std::size_t pos = rest.find("\r\n\r\n");
        if (pos != std::string_view::npos) {
            m_lBlankLine = static_cast<long>(from + pos);
        }
        m_dwSearched = n;
    }
    // Must follow the search above, because ScanLines uses m_lBlankLine to stop before the body.
    ScanLines();

    if (m_lBlankLine < 0) {
        return n > kMaxRequestSize ? EState::kTooLarge : EState::kIncomplete;
    }
    // A blank line found at offset 40 ends the head at 44; with a Content-Length of 10 the
    // expected total is 54.
    const long long llHeaderEnd = m_lBlankLine + 4;
    if (m_nContentLength == -1 || m_bBadLength) {
        m_llExpectedTotal = -1;
        return llHeaderEnd > kMaxRequestSize ? EState::kTooLarge : EState::kComplete;
    }
    m_llExpectedTotal = llHeaderEnd + m_nContentLength;
    // A length that announces more than the limit is refused at once: it could only grow past it.
    if (m_llExpectedTotal > static_cast<long long>(kMaxRequestSize)) {
        return EState::kTooLarge;
    }
    if (static_cast<long long>(n) >= m_llExpectedTotal) {
        return EState::kComplete;
    }
    return n > kMaxRequestSize ? EState::kTooLarge : EState::kIncomplete;
}

bool CRequestAssembler::TotalReached() const
{
    // An unknown total is -1 and never counts as reached.
    return m_llExpectedTotal >= 0 && static_cast<long long>(m_request.m_dwRawRequestSize) >= m_llExpectedTotal;
}

bool CRequestAssembler::Fail(bool bTooLarge)
{
    if (m_request.m_pRawRequest != nullptr) {
        m_request.m_pRawRequest[m_request.m_dwRawRequestSize] = '\0';
    }
    m_request.m_bRequestTooLarge = bTooLarge ? TRUE : FALSE;
    return false;
}

void CRequestAssembler::ScanLines()
{
    const char* p = m_request.m_pRawRequest;
    const DWORD n = m_request.m_dwRawRequestSize;
    // Each pass consumes one finished line. With the marker at 40, the last header line ends there
    // and the next start, 42, equals m_lBlankLine + 2, which ends the scan.
    while (!m_bHeadScanned && m_dwLineStart < n) {
        // The line after the blank line's "\r\n" starts the body.
        if (m_lBlankLine >= 0 && m_dwLineStart >= static_cast<DWORD>(m_lBlankLine) + 2) {
            m_bHeadScanned = true;
            return;
        }
        const void* pCR = nullptr;
        // The next "\r\n" at or after the line start; the text after the last one waits.
        DWORD from = m_dwLineStart;
        for (;;) {
            pCR = std::memchr(p + from, '\r', n - from);
            if (pCR == nullptr) {
                return;
            }
            DWORD at = static_cast<DWORD>(static_cast<const char*>(pCR) - p);
            if (at + 1 >= n) {
                return;  // the line feed may still come
            }
            if (p[at + 1] == '\n') {
                ParseLine(p + m_dwLineStart, p + at);
                m_dwLineStart = at + 2;
                break;
            }
            // A carriage return without a line feed belongs to the line, so the search goes on
            // behind it.
            from = at + 1;
        }
    }
}

void CRequestAssembler::ParseLine(const char* pBegin, const char* pEnd)
{
    std::string_view line(pBegin, static_cast<std::size_t>(pEnd - pBegin));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    if (!EqualsNoCase(TrimWhiteSpace(line.substr(0, colon)), "Content-Length")) {
        return;
    }
    int nLength = 0;
    // Repeating the same length is accepted; 10 followed by 12 sets m_bBadLength, which stays set
    // for this request whatever later lines say.
    if (!ParseContentLength(line.substr(colon + 1), nLength) ||
        (m_nContentLength != -1 && nLength != m_nContentLength)) {
        m_bBadLength = true;
        return;
    }
    m_nContentLength = nLength;
}
