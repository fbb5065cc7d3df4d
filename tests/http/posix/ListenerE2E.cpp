#include "http/HttpServer.h"

#include "net/DirectedThreadPoolQueue.h"
#include "net/NetSocket.h"
#include "tests/http/HttpE2ESupport.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The listener on loopback with real TLS: the addresses it answers on, clients that stay silent
// or trickle their bytes, and what a flood of failing handshakes leaves in the action log.
namespace {

// The plain handler answers it with its 404 page.
const std::string kPing = "GET /index.html HTTP/1.0\r\n\r\n";
const std::string kNotTls = "GET / HTTP/1.0\r\n\r\n";
const std::string kHandshakeFailure =
    "***Error: CHttpClient::DoSSLNegotiation, Failed to perform SSL handshake, SSL_accept:-1 SSL_get_error:2";

bool Answers(const std::string& strAddress)
{
    testtls::CTlsClient client;
    std::string strAnswer;
    return client.Connect(e2e::kPort, e2e::kBoundMs, strAddress) && client.Send(kPing) &&
           client.ReadUntilClose(strAnswer, e2e::kBoundMs) && strAnswer.starts_with("HTTP/1.0 404 ");
}

// Milliseconds until a ping on 127.0.0.1 was answered; -1 when it was not.
long long PingMs()
{
    const auto start = std::chrono::steady_clock::now();
    return Answers("127.0.0.1") ? e2e::MillisecondsSince(start) : -1;
}

bool MachineHasIPv6Loopback()
{
    CNetSocket probe;
    try {
        probe.CreateLoopbackSocket(0, kFamilyIPv6);
        return true;
    } catch (CNetSocketException* e) {
        e->Delete();
        return false;
    }
}

bool HasEntry(const e2e::LogCursor& log, const std::string& strPart)
{
    return log.Text().find(strPart) != std::string::npos;
}

class ListenerE2E : public e2e::ServerTest {
protected:
    // The handshake and the request both within dwMs.
    void StartWithDeadlines(DWORD dwMs)
    {
        m_settings.m_dwSSLNegotiationTimeout = dwMs;
        m_settings.m_dwIdleTimeout = dwMs;
        StartServer();
    }
};

struct AddressCase {
    const char* name;
    std::string strLocalAddress;  // empty: the default
    // Each address with whether a ping there is answered (otherwise the connection is refused).
    std::vector<std::pair<std::string, bool>> addresses;
};

class ListenerAddressesE2E : public ListenerE2E, public ::testing::WithParamInterface<AddressCase> { };

TEST_P(ListenerAddressesE2E, AnswersOnItsAddressesAndRefusesTheRest)
{
    m_settings.SetBindAddress(GetParam().strLocalAddress);
    StartServer();
    for (const auto& [strAddress, bAnswered] : GetParam().addresses) {
        if (strAddress == "::1" && bAnswered && !MachineHasIPv6Loopback()) {
            continue;  // no ::1 here: the endpoint listens on 127.0.0.1 alone
        }
        if (bAnswered) {
            EXPECT_TRUE(Answers(strAddress)) << strAddress;
        } else {
            EXPECT_FALSE(e2e::TcpClient(strAddress).IsConnected()) << strAddress;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ListenerAddressesE2E,
    ::testing::Values(AddressCase{"Loopback", "", {{"127.0.0.1", true}, {"::1", true}, {"127.0.0.2", false}}},
                      AddressCase{
                          "LocalAddress", "127.0.0.3", {{"127.0.0.3", true}, {"127.0.0.1", false}, {"::1", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerE2E, PingsAreAnsweredWhileFiftySilentClientsHoldConnections)
{
    // Silent clients in the workers would keep every ping waiting for 50 x 2 s / 10 workers.
    m_settings.m_dwSSLNegotiationTimeout = 2000;
    StartServer();
    e2e::LogCursor log;
    std::vector<std::unique_ptr<e2e::TcpClient>> silent;
    for (int i = 0; i < 50; ++i) {
        silent.push_back(std::make_unique<e2e::TcpClient>());
        ASSERT_TRUE(silent.back()->IsConnected());
    }
    // Pings for a while: through the kernel's deferral and into the listener's own wait.
    const auto start = std::chrono::steady_clock::now();
    while (e2e::MillisecondsSince(start) < 4000) {
        const long long ms = PingMs();
        ASSERT_GE(ms, 0);
        EXPECT_LT(ms, 5000);
    }
    // The server closes every one of them in the end, and none reached a worker.
    for (const auto& pClient : silent) {
        EXPECT_EQ(pClient->ReadUntilClosed(), "");
    }
    StopServer();
    EXPECT_FALSE(HasEntry(log, "DoSSLNegotiation")) << log.Text();
}

struct HoldCase {
    const char* name;
    int nConnections;  // more than the ten workers, within the listener's bound
    bool bHandshake;  // silent after a completed handshake; otherwise in it, after a partial record
};

class HeldConnectionsE2E : public ListenerE2E, public ::testing::WithParamInterface<HoldCase> { };

TEST_P(HeldConnectionsE2E, HoldNoWorkerSoPingsAreAnsweredWhileTheyStayOpen)
{
    const HoldCase& c = GetParam();
    // Long enough that none of them is dropped while the test runs.
    StartWithDeadlines(60000);
    e2e::LogCursor log;
    const std::string strPartialRecord("\x16\x03\x01\x02\x00", 5);
    std::vector<std::unique_ptr<testtls::CTlsClient>> held;
    for (int i = 0; i < c.nConnections; ++i) {
        held.push_back(std::make_unique<testtls::CTlsClient>());
        ASSERT_TRUE(held.back()->ConnectTcp(e2e::kPort));
        if (c.bHandshake) {
            ASSERT_TRUE(held.back()->Handshake());
        } else {
            const SOCKET s = held.back()->GetSocket();
            ASSERT_EQ(sys::Send(s, strPartialRecord.data(), static_cast<int>(strPartialRecord.size()), 0),
                      static_cast<int>(strPartialRecord.size()));
        }
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Answers("127.0.0.1")) << i;
    }
    // Each is still open: the pings were not answered by workers that had dropped them.
    for (const auto& pClient : held) {
        std::string strIgnored;
        EXPECT_FALSE(pClient->ReadUntilClose(strIgnored, 0));
    }
    // None failed meanwhile (those in the handshake fail once the clients close them).
    EXPECT_FALSE(HasEntry(log, "DoSSLNegotiation")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Clients, HeldConnectionsE2E,
                         ::testing::Values(HoldCase{"SilentAfterHandshake", 100, true},
                                           HoldCase{"InTheHandshake", 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SlowCase {
    const char* name;
    bool bHandshake;  // the TLS handshake completes first
    std::string strFirst;  // sent at once, before the trickle
    std::string strFirstEntry;  // the first entry the test leaves in the log
};

class SlowClientE2E : public ListenerE2E, public ::testing::WithParamInterface<SlowCase> { };

TEST_P(SlowClientE2E, IsDroppedAtItsDeadlineAndTheNextPingIsAnswered)
{
    const SlowCase& c = GetParam();
    StartWithDeadlines(1000);
    e2e::LogCursor log;
    // The server's deadline starts after this (when a worker takes the connection), so the time
    // to the drop measured from here is never shorter than the deadline.
    const auto start = std::chrono::steady_clock::now();
    testtls::CTlsClient client;
    ASSERT_TRUE(client.ConnectTcp(e2e::kPort));
    ASSERT_TRUE(!c.bHandshake || client.Handshake());
    const SOCKET s = client.GetSocket();
    // One byte, then up to 100 ms for the server to close: no single wait of the server's comes
    // near its limit, only the whole exchange does.
    auto sendTls = [&](const std::string& strBytes) {
        std::string strIgnored;
        return !client.Send(strBytes) || client.ReadUntilClose(strIgnored, 100);
    };
    auto sendRaw = [&](const std::string& strBytes) {
        return sys::Send(s, strBytes.data(), static_cast<int>(strBytes.size()), 0) !=
                   static_cast<int>(strBytes.size()) ||
               sys::WaitSocket(s, false, 100) == 1;
    };
    auto send = [&](const std::string& strBytes) { return c.bHandshake ? sendTls(strBytes) : sendRaw(strBytes); };
    ASSERT_FALSE(send(c.strFirst));
    ASSERT_GE(e2e::TrickleUntilDropped([&] { return send(std::string(1, '\x01')); }), 0);
    const long long ms = e2e::MillisecondsSince(start);
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 5000);
    const long long msPing = PingMs();
    EXPECT_GE(msPing, 0);
    EXPECT_LT(msPing, 5000);
    StopServer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.strFirstEntry) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Clients, SlowClientE2E,
                         ::testing::Values(
                             // A TLS record that announces 512 bytes, which then come one at a time.
                             SlowCase{"SlowHandshake", false, std::string("\x16\x03\x01\x02\x00", 5),
                                      kHandshakeFailure},
                             // Its drop leaves no entry: the first is the ping's.
                             SlowCase{"SlowBody", true, "POST /api HTTP/1.0\r\nContent-Length: 100\r\n\r\n",
                                      "[vindle] About to enter ValidationLevel2 from HandleClient()"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FloodCase {
    const char* name;
    std::string strSend;  // what each connection sends before it closes
    int nConnections;
    std::size_t nMaxLines;
};

class HandshakeFloodE2E : public ListenerE2E, public ::testing::WithParamInterface<FloodCase> { };

TEST_P(HandshakeFloodE2E, LeavesABoundedNumberOfLogLines)
{
    const FloodCase& c = GetParam();
    StartServer();
    e2e::LogCursor log;
    for (int i = 0; i < c.nConnections; ++i) {
        e2e::TcpClient client;
        ASSERT_TRUE(client.IsConnected());
        if (!c.strSend.empty()) {
            sys::Send(client.m_s, c.strSend.data(), static_cast<int>(c.strSend.size()), 0);
        }
    }
    // Accepted after every one of them, so they were all taken before it.
    EXPECT_TRUE(Answers("127.0.0.1"));
    StopServer();
    const std::vector<std::string> lines = log.Lines();
    EXPECT_LE(lines.size(), c.nMaxLines) << log.Text().substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Floods, HandshakeFloodE2E,
                         ::testing::Values(FloodCase{"BareConnects", "", 3000, 30},
                                           FloodCase{"NotTls", kNotTls, 1000, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerE2E, HeldBackHandshakeFailuresAreCountedByTheNextEntry)
{
    StartServer();
    e2e::LogCursor log;
    auto failOne = [] {
        e2e::TcpClient client;
        sys::Send(client.m_s, kNotTls.data(), static_cast<int>(kNotTls.size()), 0);
        return client.ReadUntilClosed();
    };
    for (int i = 0; i < 200; ++i) {
        e2e::TcpClient client;
        sys::Send(client.m_s, kNotTls.data(), static_cast<int>(kNotTls.size()), 0);
    }
    // Once the limit's second is over, the next failure entry is preceded by the count.
    const std::string strBefore = "***Error: CHttpClient::DoSSLNegotiation, ";
    const std::string strAfter = " further handshake failures were not logged";
    unsigned long nCounted = 0;
    const auto start = std::chrono::steady_clock::now();
    while (nCounted == 0 && e2e::MillisecondsSince(start) < e2e::kBoundMs) {
        failOne();
        for (const std::string& strLine : log.Lines()) {
            const std::size_t nDigits = strLine.size() - strBefore.size() - strAfter.size();
            if (strLine.size() > strBefore.size() + strAfter.size() && strLine.starts_with(strBefore) &&
                strLine.ends_with(strAfter) &&
                strLine.find_first_not_of("0123456789", strBefore.size()) == strBefore.size() + nDigits) {
                nCounted = std::stoul(strLine.substr(strBefore.size(), nDigits));
            }
        }
    }
    EXPECT_GT(nCounted, 0u) << log.Text().substr(0, 2000);
}

// Keeps each worker in its handler until the test lets them all go (or the bound ends).
class HoldingClient : public CHttpClient {
public:
    static CEvent& LetGo()
    {
        static CEvent evt(true, false);
        return evt;
    }
    static std::atomic<int>& Held()
    {
        static std::atomic<int> n{0};
        return n;
    }
    bool ValidationLevel2() override
    {
        ++Held();
        WaitForSingleObject(LetGo(), e2e::kBoundMs);
        return true;
    }
};

// Waits (bounded) for what the server shows, asking again and again.
template <class Shown> bool Eventually(Shown shown)
{
    const auto start = std::chrono::steady_clock::now();
    while (!shown()) {
        if (e2e::MillisecondsSince(start) > e2e::kBoundMs) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(ListenerE2E, ARequestThatNoWorkerTakesIsClosedWithAnEntryAndTheLoopGoesOn)
{
    // One worker and a queue of one place.
    m_settings.m_pClientClass = RuntimeClassOf<HoldingClient, CThreadPoolClient>();
    m_settings.m_nThreadCount = 1;
    HoldingClient::LetGo().ResetEvent();
    HoldingClient::Held() = 0;
    StartServer();
    auto* pQueue = dynamic_cast<CDirectedThreadPoolQueue*>(m_server.m_ThreadPool.GetQueue());
    ASSERT_NE(pQueue, nullptr);
    e2e::LogCursor log;

    testtls::CTlsClient served, queued, closed;
    ASSERT_TRUE(served.Connect(e2e::kPort, e2e::kBoundMs) && served.Send(kPing));
    ASSERT_TRUE(Eventually([] { return HoldingClient::Held() == 1; }));
    ASSERT_TRUE(queued.Connect(e2e::kPort, e2e::kBoundMs) && queued.Send(kPing));
    ASSERT_TRUE(Eventually([pQueue] { return pQueue->GetPendingCount() == 1; }));

    // The queue is full: the loop gives up on the third within its bound and closes it unanswered.
    std::string strClosed;
    ASSERT_TRUE(closed.Connect(e2e::kPort, e2e::kBoundMs) && closed.Send(kPing));
    EXPECT_TRUE(closed.ReadUntilClose(strClosed, e2e::kBoundMs));
    EXPECT_EQ(strClosed, "");
    EXPECT_TRUE(HasEntry(log, "***Error: CHttpServer::ListenSocketFunction, An error occurred posted the request to "
                              "the thread pool"))
        << log.Text();

    HoldingClient::LetGo().SetEvent();
    for (testtls::CTlsClient* pClient : {&served, &queued}) {
        std::string strAnswer;
        EXPECT_TRUE(pClient->ReadUntilClose(strAnswer, e2e::kBoundMs));
        EXPECT_TRUE(strAnswer.starts_with("HTTP/1.0 404 ")) << strAnswer;
    }
    EXPECT_TRUE(Answers("127.0.0.1"));
}

}  // namespace
