#include "net/ClientIO.h"

#include "net/SSLConnection.h"
#include "net/SSLServerContext.h"
#include "net/ThreadPoolClient.h"
#include "net/WaitableTimer.h"
#include "tests/net/LoopbackPair.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <thread>

namespace {

// One TLS connection on loopback: the server end is what a worker holds after its handshake.
class TlsConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.Attach(testtls::MakeServerContext());
        ASSERT_NE(context.Get(), nullptr);
        listener.m_strBindAddress = "127.0.0.1";
        listener.CreateBoundSocket(0);
        listener.Listen(4);
    }

    // Connects the client, accepts and runs both handshakes.
    bool Open(int nClientReceiveBuffer = 0)
    {
        if (nClientReceiveBuffer > 0) {
            client.SetSmallReceiveBuffer(nClientReceiveBuffer);
        }
        if (!client.ConnectTcp(listener.GetLocalPort())) {
            return false;
        }
        listener.Accept(server, nullptr, nullptr);
        auto clientSide = std::async(std::launch::async, [this] { return client.Handshake(5000); });
        connection.Attach(SSL_new(context.Get()));
        SSL_set_fd(connection.Get(), server.GetHandle());
        bool bAccepted = false;
        for (;;) {
            ERR_clear_error();
            int rc = SSL_accept(connection.Get());
            if (rc == 1) {
                bAccepted = true;
                break;
            }
            int nError = SSL_get_error(connection.Get(), rc);
            if ((nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE) ||
                sys::WaitSocket(server.GetHandle(), nError == SSL_ERROR_WANT_WRITE, 5000) != 1) {
                break;
            }
        }
        return clientSide.get() && bAccepted;
    }

    CSSLServerContext context;
    CHttpSocket listener;
    CHttpSocket server;
    CSSLConnection connection;
    testtls::CTlsClient client;
    CThreadPoolClient worker;
    CWaitableTimer timer;
    CEvent evtStop{false, false};
};

enum class EEntry { kWithTimer, kPolled };

class TlsReader : public TlsConnection, public ::testing::WithParamInterface<EEntry> {
protected:
    bool Read(CTestRequest& request, DWORD dwTimeout, DWORD dwStep = 4096)
    {
        if (GetParam() == EEntry::kPolled) {
            return ReceiveClientRequestPolled(request, dwTimeout, dwStep, server, connection, &worker);
        }
        timer.Create(TRUE);
        return ReceiveClientRequest(request, dwTimeout, dwStep, server, connection, &worker, timer, evtStop);
    }
};

}  // namespace

TEST_P(TlsReader, RequestInSeveralRecordsIsAssembled)
{
    ASSERT_TRUE(Open());
    const std::string parts[] = {"POST /api HTTP/1.1\r\nHost: a\r\n", "Content-Length: 10\r\n\r\n12345", "67890"};
    std::thread sender([&] {
        for (const std::string& part : parts) {
            client.Send(part);  // one record each
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // pacing: records arrive apart
        }
    });
    CTestRequest request;
    EXPECT_TRUE(Read(request, 2000));
    sender.join();
    EXPECT_EQ(request.Bytes(), parts[0] + parts[1] + parts[2]);
    EXPECT_EQ(request.m_pRawRequest[request.m_dwRawRequestSize], '\0');
}

TEST_P(TlsReader, DecryptedBytesAreReadWithoutWaitingOnTheSocket)
{
    ASSERT_TRUE(Open());
    // One record far larger than the first room (15 bytes of a 16-byte step): after the first
    // read the rest sits decrypted inside OpenSSL while the socket has nothing more. Waiting on
    // the socket would last the whole 10 s idle limit and fail.
    const std::string stream = "GET /" + std::string(300, 'p') + " HTTP/1.0\r\nHost: a\r\n\r\n";
    ASSERT_TRUE(client.Send(stream));
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Read(request, 10000, 16));
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(request.Bytes(), stream);
}

TEST_P(TlsReader, ContentLengthCountsAcrossRecords)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.Send("POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\nab"));
    CTestRequest request;
    // Two of four body bytes, then silence: incomplete, fails after the idle time.
    EXPECT_FALSE(Read(request, 150));
    EXPECT_EQ(request.Bytes(), "POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\nab");
}

TEST_P(TlsReader, TricklingClientEndsAtTheDeadline)
{
    ASSERT_TRUE(Open());
    // A record of one byte far more often than the limit: the whole request must still come
    // within it.
    CTrickle trickle([&](const std::string& strByte) { client.Send(strByte); });
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(request, 300));
    const long long ms = MillisecondsSince(start);
    trickle.Stop();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 5000);
    EXPECT_GT(request.m_dwRawRequestSize, 1u);
}

TEST_P(TlsReader, ClientClosingEarlyFailsAtOnce)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n"));
    client.Close();
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(request, 10000));
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(request.Bytes(), "GET / HTTP/1.0\r\n");
}

TEST_P(TlsReader, WorkerStopEndsTheRead)
{
    // Small buffers on the way to the server (the accepted end takes the listener's), so the
    // client's send returns only once the reader has taken most of it.
    sys::SetBufferSize(listener.GetHandle(), false, kSmallBuffer);
    client.SetSmallSendBuffer(kSmallBuffer);
    ASSERT_TRUE(Open());
    std::atomic<bool> bStopRequested{false};
    // Then the stop lands during the read, which no byte, limit or close would end (no blank line).
    std::thread stopper([&] {
        client.Send("GET / HTTP/1.0\r\nX: " + std::string(kMoreThanSmallBuffersHold, 'a'), 5000);
        bStopRequested = true;
        worker.RequestStop();
    });
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(request, 30000));
    EXPECT_TRUE(bStopRequested) << "the read ended before the stop";
    EXPECT_LT(MillisecondsSince(start), 5000);
    stopper.join();
}

TEST_P(TlsReader, RequestPastTheLimitFails)
{
    ASSERT_TRUE(Open());
    std::thread sender([&] { client.Send("GET / HTTP/1.0\r\nX: " + std::string(kMaxRequestSize, 'a'), 5000); });
    CTestRequest request;
    EXPECT_FALSE(Read(request, 2000));
    EXPECT_TRUE(request.m_bRequestTooLarge);
    sender.join();
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, TlsReader, ::testing::Values(EEntry::kWithTimer, EEntry::kPolled),
                         [](const auto& info) { return info.param == EEntry::kPolled ? "Polled" : "WithTimer"; });

TEST_F(TlsConnection, AnswerReachesTheClient)
{
    ASSERT_TRUE(Open());
    const std::string answer = "HTTP/1.0 200 OK\r\n\r\n" + std::string(100000, 'k');
    std::string received;
    auto reader = std::async(std::launch::async, [&] { return client.ReadUntilClose(received, 5000); });
    EXPECT_EQ(SendClientData(answer.data(), static_cast<DWORD>(answer.size()), 2000, server, connection),
              static_cast<int>(answer.size()));
    connection.Close();
    server.Close();
    EXPECT_TRUE(reader.get());
    EXPECT_EQ(received, answer);
}

// A worker sends the alert and closes the socket; the loop frees the object later, when the
// descriptor may already be another connection's: the object must not read from it then.
TEST_F(TlsConnection, AfterItsCloseAlertTheObjectNeverReadsItsSocketAgain)
{
    ASSERT_TRUE(Open());
    connection.SendCloseAlert();
    ASSERT_NE(connection.Get(), nullptr);
    ASSERT_TRUE(client.Send("bytes of whoever holds the descriptor now"));
    ASSERT_EQ(sys::WaitSocket(server.GetHandle(), false, 5000), 1);
    connection.Close();
    EXPECT_EQ(connection.Get(), nullptr);
    EXPECT_EQ(server.PeekArrival(), CHttpSocket::EArrival::kData);
    std::string received;
    EXPECT_TRUE(client.ReadUntilClose(received, 5000)) << "the close alert went out";
    EXPECT_EQ(received, "");
}

TEST_F(TlsConnection, WriterThrowsWouldBlockWhenThePeerStopsReading)
{
    ASSERT_TRUE(Open(4096));
    sys::SetBufferSize(server.GetHandle(), true, 4096);
    const std::string big(16 * 1024 * 1024, 'w');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ThrownCode([&] { SendClientData(big.data(), static_cast<DWORD>(big.size()), 200, server, connection); }),
              WSAEWOULDBLOCK);
    EXPECT_GE(MillisecondsSince(start), 200);
}

TEST_F(TlsConnection, WriterThrowsWouldBlockAtOnceWhenThePeerIsGone)
{
    ASSERT_TRUE(Open());
    client.Close();
    const std::string chunk(256 * 1024, 'g');
    int nCode = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50 && nCode == 0; ++i) {
        nCode = ThrownCode(
            [&] { SendClientData(chunk.data(), static_cast<DWORD>(chunk.size()), 10000, server, connection); });
    }
    EXPECT_EQ(nCode, WSAEWOULDBLOCK);
    EXPECT_LT(MillisecondsSince(start), 5000);
}

TEST(ClientIO, EmptyConnectionMeansPlainHttp)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    CSSLConnection none;
    CThreadPoolClient worker;
    pair.ClientSend("GET / HTTP/1.0\r\n\r\n");
    CTestRequest request;
    ASSERT_TRUE(ReceiveClientRequestPolled(request, 2000, 4096, pair.server, none, &worker));
    EXPECT_EQ(request.Bytes(), "GET / HTTP/1.0\r\n\r\n");

    pair.ClientSend("GET /2 HTTP/1.0\r\n\r\n");
    CWaitableTimer timer;
    ASSERT_TRUE(timer.Create(TRUE));
    CEvent evtStop(false, false);
    ASSERT_TRUE(ReceiveClientRequest(request, 2000, 4096, pair.server, none, &worker, timer, evtStop));
    EXPECT_EQ(request.Bytes(), "GET /2 HTTP/1.0\r\n\r\n");

    const std::string answer = "HTTP/1.0 200 OK\r\n\r\n";
    EXPECT_EQ(SendClientData(answer.data(), static_cast<DWORD>(answer.size()), 2000, pair.server, none),
              static_cast<int>(answer.size()));
    std::string received(answer.size(), '\0');
    ASSERT_TRUE(pair.client.WaitReadable(2000));
    EXPECT_EQ(pair.client.Receive(received.data(), static_cast<int>(received.size())), static_cast<int>(answer.size()));
    EXPECT_EQ(received, answer);
}

TEST(SSLConnection, CloseOnAnEmptyOwnerDoesNothing)
{
    CSSLConnection connection;
    connection.Close();
    EXPECT_EQ(connection.Get(), nullptr);
    CSSLServerContext context;
    context.Close();
    EXPECT_EQ(context.Get(), nullptr);
}

TEST(SSLConnection, AttachReplacesAndFreesTheHeldObject)
{
    CSSLServerContext context;
    context.Attach(testtls::MakeServerContext());
    ASSERT_NE(context.Get(), nullptr);
    CSSLConnection connection;
    connection.Attach(SSL_new(context.Get()));
    SSL* pSecond = SSL_new(context.Get());
    connection.Attach(pSecond);  // the first is shut down and freed (sanitizer builds see a leak otherwise)
    EXPECT_EQ(connection.Get(), pSecond);
    connection.Close();
    EXPECT_EQ(connection.Get(), nullptr);
}
