/*
 * Puts accepted loopback connections into CHttpWaitingConnections and checks when and in what
 * phase they leave it. Add takes over a record and returns null while it waits, or gives it back
 * at once when it is finished. Advance does the same for a waiting socket that has become
 * readable, and Expire moves out the records whose deadline has passed and returns the
 * milliseconds to the next one. The fixture keeps client sockets and server handles under the same
 * index, so the order of Accept calls decides which number a test uses.
 */
#include "http/WaitingConnections.h"

#include "net/NetSocket.h"
#include "platform/Socket.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The set on a clock of the test's own: every time is passed in, so deadlines are exact and
// nothing waits for them. The connections are real ones on loopback.
namespace {

using Clock = CHttpWaitingConnections::Clock;
using EPhase = CHttpConnectionRecord::EPhase;
using std::chrono::milliseconds;

// The three limits differ, so a deadline taken from the wrong phase shows up as a wrong time.
constexpr CHttpWaitingConnections::CLimits kLimits{1000, 2000, 3000};
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

class WaitingConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_listener.m_strBindAddress = "127.0.0.1";
        // Port 0 lets the system pick a free port, which Accept reads back with GetLocalPort.
        m_listener.CreateBoundSocket(0);
        m_listener.Listen(16);
        m_context.Attach(testtls::MakeServerContext());
    }

    // An accepted connection (TLS with bTls) whose client has sent strSent, all of it already
    // at the server's end.
    std::unique_ptr<CHttpConnectionRecord> Accept(const std::string& strSent = "", bool bTls = false)
    {
        int nError = 0;
        // The connect succeeds before the server accepts, since the listening socket queues it, so
        // one thread can play both ends.
        SOCKET c = sys::ConnectTo("127.0.0.1", m_listener.GetLocalPort(), &nError);
        EXPECT_NE(c, INVALID_SOCKET);
        m_clients.push_back(std::make_unique<CNetSocket>());
        m_clients.back()->Attach(c);
        auto pRecord = std::make_unique<CHttpConnectionRecord>();
        m_listener.Accept(pRecord->m_Socket, nullptr, nullptr);
        // The set must get "no data yet" from a read, not block in it, as many clients here have
        // sent too little.
        pRecord->m_Socket.SetNonBlocking();
        pRecord->m_pSSLContext = bTls ? &m_context : nullptr;
        // Noted before the record goes to the set, and before Send, which waits on this handle.
        m_servers.push_back(pRecord->m_Socket.GetHandle());
        Send(m_clients.size() - 1, strSent);
        return pRecord;
    }

    // Client nClient sends the bytes; they are at the server's end on return.
    void Send(std::size_t nClient, const std::string& strBytes)
    {
        // With nothing sent the wait below would run out after five seconds and fail.
        if (strBytes.empty()) {
            return;
        }
        ASSERT_EQ(m_clients[nClient]->Send(strBytes.data(), static_cast<int>(strBytes.size())),
                  static_cast<int>(strBytes.size()));
        // Waits until the server's end is readable, so that a following Add or Advance finds the
        // data there.
        ASSERT_EQ(sys::WaitSocket(m_servers[nClient], false, 5000), 1);
    }

    // True when the server end of client nIndex has been closed.
    bool ClosedByServer(std::size_t nIndex)
    {
        char c;
        // An orderly close makes the client's socket readable with a read of 0 bytes, while data
        // from the server would give 1.
        return m_clients[nIndex]->WaitReadable(5000) && m_clients[nIndex]->Receive(&c, 1) == 0;
    }

    CNetSocket m_listener;
    CSSLServerContext m_context;
    std::vector<std::unique_ptr<CNetSocket>> m_clients;
    // Plain handles that own nothing: the records do, and a handle is valid only until its record
    // closes the socket.
    std::vector<SOCKET> m_servers;
};

struct DeadlineCase {
    const char* name;
    bool bTls;
    std::string strSent;  // before the set takes the connection
    EPhase held;  // the phase it waits in
    DWORD dwLimit;  // the deadline of that phase
    EPhase timedOut;  // what it is when the deadline has passed
};

class WaitingConnectionDeadlines : public WaitingConnections, public ::testing::WithParamInterface<DeadlineCase> { };

TEST_P(WaitingConnectionDeadlines, AreHeldUntilTheirPhasesDeadlineExactly)
{
    const DeadlineCase& c = GetParam();
    CHttpWaitingConnections waiting(8, kLimits);
    ASSERT_EQ(waiting.Add(Accept(c.strSent, c.bTls), kStart), nullptr);
    std::vector<std::unique_ptr<CHttpConnectionRecord>> expired;
    const Clock::time_point due = kStart + milliseconds(c.dwLimit);
    // One millisecond before the deadline nothing leaves, and the return value is that one
    // millisecond.
    EXPECT_EQ(waiting.Expire(due - milliseconds(1), expired), 1u);
    ASSERT_TRUE(expired.empty());
    // The deadline itself already counts as passed. INFINITE means that no connection is left to
    // wait for.
    EXPECT_EQ(waiting.Expire(due, expired), INFINITE);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0]->m_phase, c.timedOut);
    EXPECT_EQ(waiting.Size(), 0u);
    if (c.timedOut == EPhase::kHandshakeFailed) {
        // The entry of a handshake that ran out of time is SSL_accept's last want-read.
        EXPECT_EQ(expired[0]->m_nHandshakeResult, -1);
        EXPECT_EQ(expired[0]->m_nHandshakeError, 2);
    }
    // The expired record still owns its socket, so the client sees the close only when the record
    // is destroyed.
    expired.clear();
    EXPECT_TRUE(ClosedByServer(0));
}

// A silent TLS connection ends as kClosed and not as a failed handshake, because without a first
// byte the handshake phase has not begun. The handshake bytes need their explicit length of 5, as
// the last one is a NUL.
INSTANTIATE_TEST_SUITE_P(
    Phases, WaitingConnectionDeadlines,
    ::testing::Values(DeadlineCase{"Silent", true, "", EPhase::kSilent, kLimits.dwSilenceMs, EPhase::kClosed},
                      // A TLS record that announces 512 bytes, of which none came.
                      DeadlineCase{"TrickledHandshake", true, std::string("\x16\x03\x01\x02\x00", 5),
                                   EPhase::kHandshake, kLimits.dwHandshakeMs, EPhase::kHandshakeFailed},
                      DeadlineCase{"PartialRequest", false, "GET / HTTP/1.0\r\nHost:", EPhase::kRequest,
                                   kLimits.dwRequestMs, EPhase::kClosed},
                      DeadlineCase{"PartialBody", false, "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc",
                                   EPhase::kRequest, kLimits.dwRequestMs, EPhase::kClosed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaitingConnections, AConnectionThatSpeaksIsHandedOverWithItsWholeRequestOnly)
{
    CHttpWaitingConnections waiting(8, kLimits);
    ASSERT_EQ(waiting.Add(Accept(), kStart), nullptr);
    ASSERT_EQ(waiting.Add(Accept(), kStart), nullptr);
    const std::string strRequest = "POST /api HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd";
    // The head is 41 bytes long, so the first 40 leave out the line feed that ends the blank line,
    // and the request can't be complete yet.
    Send(1, strRequest.substr(0, 40));
    EXPECT_EQ(waiting.Advance(m_servers[1], kStart), nullptr);
    Send(1, strRequest.substr(40));
    std::unique_ptr<CHttpConnectionRecord> pRecord = waiting.Advance(m_servers[1], kStart);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->m_phase, EPhase::kComplete);
    EXPECT_EQ(waiting.Size(), 1u);
    // A view into the record's own buffer, valid as long as pRecord lives.
    const std::string_view bytes = pRecord->Request();
    ASSERT_NE(bytes.data(), nullptr);
    EXPECT_EQ(bytes, strRequest);
    EXPECT_EQ(bytes.data()[bytes.size()], '\0');
}

TEST_F(WaitingConnections, TheFirstByteStartsTheNextPhasesDeadline)
{
    CHttpWaitingConnections waiting(8, kLimits);
    ASSERT_EQ(waiting.Add(Accept(), kStart), nullptr);
    // The client speaks one millisecond before the silence limit. The request limit must then
    // count from this moment, not from kStart.
    const Clock::time_point spoke = kStart + milliseconds(kLimits.dwSilenceMs - 1);
    Send(0, "GET / HTTP/1.0\r\n");
    EXPECT_EQ(waiting.Advance(m_servers[0], spoke), nullptr);
    std::vector<std::unique_ptr<CHttpConnectionRecord>> expired;
    EXPECT_EQ(waiting.Expire(spoke + milliseconds(kLimits.dwRequestMs - 1), expired), 1u);
    EXPECT_TRUE(expired.empty());
    waiting.Expire(spoke + milliseconds(kLimits.dwRequestMs), expired);
    EXPECT_EQ(expired.size(), 1u);
}

struct EndCase {
    const char* name;
    bool bTls;
    std::string strSent;
    EPhase end;
};

class WaitingConnectionEnds : public WaitingConnections, public ::testing::WithParamInterface<EndCase> { };

TEST_P(WaitingConnectionEnds, LeaveTheSetAtOnceWithTheirReason)
{
    CHttpWaitingConnections waiting(8, kLimits);
    // Accept returns with the client's bytes already there, so Add can settle the outcome itself
    // and returns the record instead of null.
    std::unique_ptr<CHttpConnectionRecord> pRecord = waiting.Add(Accept(GetParam().strSent, GetParam().bTls), kStart);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->m_phase, GetParam().end);
    EXPECT_EQ(waiting.Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitingConnectionEnds,
                         ::testing::Values(
                             // Announcing more than the limit is refused before the bytes come.
                             EndCase{"TooLarge", false, "POST / HTTP/1.0\r\nContent-Length: 2000000\r\n\r\n",
                                     EPhase::kTooLarge},
                             EndCase{"NotTls", true, "GET / HTTP/1.0\r\n\r\n", EPhase::kHandshakeFailed},
                             EndCase{"PlainRequest", false, "GET / HTTP/1.0\r\n\r\n", EPhase::kComplete}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaitingConnections, AConnectionClosedWithoutAByteLeavesClosed)
{
    CHttpWaitingConnections waiting(8, kLimits);
    ASSERT_EQ(waiting.Add(Accept(), kStart), nullptr);
    m_clients[0]->Close();
    // The close has to reach the server's end first, or Advance would still find a silent
    // connection.
    ASSERT_EQ(sys::WaitSocket(m_servers[0], false, 5000), 1);
    std::unique_ptr<CHttpConnectionRecord> pRecord = waiting.Advance(m_servers[0], kStart);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->m_phase, EPhase::kClosed);
    EXPECT_EQ(waiting.Size(), 0u);
}

TEST_F(WaitingConnections, WhenFullTheOldestIsClosed)
{
    CHttpWaitingConnections waiting(2, kLimits);
    for (int i = 0; i < 3; ++i) {
        // The third Add goes over the bound of 2, so client 0 is closed to make room, and the new
        // connection is taken all the same.
        ASSERT_EQ(waiting.Add(Accept(), kStart + milliseconds(i)), nullptr);
    }
    EXPECT_EQ(waiting.Size(), 2u);
    EXPECT_TRUE(ClosedByServer(0));
    // The other two are still held, each until its own deadline.
    std::vector<std::unique_ptr<CHttpConnectionRecord>> expired;
    // The second connection came at 1 ms and is due now; the third came at 2 ms and has 1 ms left.
    EXPECT_EQ(waiting.Expire(kStart + milliseconds(kLimits.dwSilenceMs + 1), expired), 1u);
    EXPECT_EQ(expired.size(), 1u);
    EXPECT_EQ(waiting.Size(), 1u);
}

TEST_F(WaitingConnections, SetsThatShareTheBoundHoldNoMoreTogetherEachClosingItsOwnOldest)
{
    // Declared before the sets, so that it outlives both of them, which hold its address.
    std::atomic<std::size_t> held{0};
    CHttpWaitingConnections first(2, kLimits, nullptr, &held);
    CHttpWaitingConnections second(2, kLimits, nullptr, &held);
    ASSERT_EQ(first.Add(Accept(), kStart), nullptr);
    ASSERT_EQ(second.Add(Accept(), kStart), nullptr);
    // The first set holds just one connection, but together they hold two, so it closes its own
    // oldest, client 0, and leaves the second set alone.
    ASSERT_EQ(first.Add(Accept(), kStart), nullptr);
    EXPECT_EQ(held.load(), 2u);
    EXPECT_EQ(first.Size(), 1u);
    EXPECT_EQ(second.Size(), 1u);
    EXPECT_TRUE(ClosedByServer(0));
    std::vector<std::unique_ptr<CHttpConnectionRecord>> expired;
    second.Expire(kStart + milliseconds(kLimits.dwSilenceMs), expired);
    // A connection that expires must also leave the shared count, or its place would stay taken
    // for both sets.
    EXPECT_EQ(held.load(), 1u);
}

}  // namespace
