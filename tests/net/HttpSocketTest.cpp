#include "net/HttpSocket.h"

#include "net/RawRequestBuffer.h"
#include "net/ThreadPoolClient.h"
#include "net/WaitableTimer.h"
#include "tests/net/LoopbackPair.h"
#include "tests/net/SocketCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class EReader { kEvent, kPolled };

// Runs the chosen reader on the pair's server end.
struct CReaderRun {
    CThreadPoolClient worker;
    CWaitableTimer timer;
    CEvent evtStop{false, false};

    bool Read(EReader reader, CHttpSocket& socket, CTestRequest& request, DWORD dwTimeout, DWORD dwStep = 4096)
    {
        if (reader == EReader::kPolled) {
            return socket.ReceiveRequestPolled(request, dwTimeout, dwStep, &worker);
        }
        EXPECT_TRUE(timer.Create(TRUE));
        timer.SetOnceOffRelative(dwTimeout);
        return socket.ReceiveRequest(request, dwTimeout, dwStep, &worker, timer, evtStop);
    }
};

std::string ReaderName(EReader r)
{
    return r == EReader::kEvent ? "Event" : "Polled";
}

void PrintTo(EReader r, std::ostream* os)
{
    *os << ReaderName(r);
}

struct CReadCase {
    const char* pszName;
    std::string strStream;
    bool bComplete;
    // Bytes that must have arrived when the read completes (the whole stream when it does not).
    std::size_t nCompleteAt;
    // The outcome holds only when every byte comes in one receive.
    bool bOneReceiveOnly = false;
};

void PrintTo(const CReadCase& c, std::ostream* os)
{
    *os << c.pszName;
}

const std::string kHead10 = "POST /api HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n";

std::vector<CReadCase> ReadCases()
{
    const std::string blank = "GET / HTTP/1.0\r\nHost: a\r\n\r\n";
    return {
        {"NoContentLengthEndsAtBlankLine", blank, true, blank.size()},
        {"BytesAfterBlankLineAreKept", blank + "extra", true, blank.size()},
        {"ContentLengthTenWithNineBytes", kHead10 + "123456789", false, 0},
        {"ContentLengthTenWithTenBytes", kHead10 + "1234567890", true, kHead10.size() + 10},
        {"ContentLengthTenWithMoreBytes", kHead10 + "1234567890AB", true, kHead10.size() + 10},
        {"LowerCaseNameCounts", "POST / HTTP/1.0\r\ncontent-length:  10 \r\n\r\n123456789", false, 0},
        {"LineWithoutColonDoesNotCount", "POST / HTTP/1.0\r\nContent-Length 10\r\n\r\n", true, 38},
        {"AgreeingLengths", "POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", true, 59},
        // A length the parser will refuse leaves the end unknown: the request ends at the blank line.
        {"DisagreeingLengthsEndAtBlankLine", "POST / HTTP/1.0\r\nContent-Length: 50\r\nContent-Length: 2\r\n\r\nab",
         true, 58},
        {"SignedLengthEndsAtBlankLine", "POST / HTTP/1.0\r\nContent-Length: +10\r\n\r\nab", true, 40},
        // Lines after the blank line are body, not headers.
        {"LineAfterBlankLineIsBody", "POST / HTTP/1.0\r\n\r\nContent-Length: 100\r\n", true, 19},
        {"HeadersWithoutBlankLine", "GET / HTTP/1.0\r\nHost: a\r\n", false, 0},
    };
}

// Short enough for the cases that must fail by silence, long enough for the chunked sender's
// pieces (the limit counts the whole request).
constexpr DWORD kIdleMs = 400;
// For reads that end by their bytes (a whole request, or the size limit): the limit only bounds a
// failure, so it is generous for a loaded machine (a megabyte through Wine's sockets can take
// seconds there).
constexpr DWORD kEndsByItselfMs = 30000;

}  // namespace

class RequestReaderCases : public ::testing::TestWithParam<std::tuple<CReadCase, EReader, bool>> { };

TEST_P(RequestReaderCases, EndOfRequest)
{
    const auto& [c, reader, bChunked] = GetParam();
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    std::thread sender([&, stream = c.strStream, chunked = bChunked] {
        if (!chunked) {
            pair.ClientSend(stream);
            return;
        }
        // The same bytes in pieces of 1..7, so markers and lines straddle receives.
        std::mt19937 random(42);
        for (std::size_t i = 0; i < stream.size();) {
            std::size_t n = std::min<std::size_t>(1 + random() % 7, stream.size() - i);
            pair.ClientSend(stream.substr(i, n));
            i += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing, so pieces arrive apart
        }
    });
    CReaderRun run;
    CTestRequest request;
    // The limit holds for the whole request: the chunked sender's pieces must all come within it.
    const bool bResult = run.Read(reader, pair.server, request, kIdleMs);
    sender.join();
    EXPECT_EQ(bResult, c.bComplete);
    ASSERT_NE(request.m_pRawRequest, nullptr);
    EXPECT_EQ(request.m_pRawRequest[request.m_dwRawRequestSize], '\0');
    EXPECT_FALSE(request.m_bRequestTooLarge);
    if (!c.bComplete) {
        EXPECT_EQ(request.Bytes(), c.strStream);  // what came is kept
    } else if (!bChunked) {
        EXPECT_EQ(request.Bytes(), c.strStream);  // all of one receive, extra bytes included
    } else {
        EXPECT_GE(request.m_dwRawRequestSize, c.nCompleteAt);
        EXPECT_EQ(request.Bytes(), c.strStream.substr(0, request.m_dwRawRequestSize));
    }
}

std::vector<std::tuple<CReadCase, EReader, bool>> ReadRuns()
{
    std::vector<std::tuple<CReadCase, EReader, bool>> runs;
    for (const CReadCase& c : ReadCases()) {
        for (EReader reader : {EReader::kEvent, EReader::kPolled}) {
            runs.emplace_back(c, reader, false);
            if (!c.bOneReceiveOnly) {
                runs.emplace_back(c, reader, true);
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestReaderCases, ::testing::ValuesIn(ReadRuns()), [](const auto& info) {
    return std::string(std::get<0>(info.param).pszName) + "_" + ReaderName(std::get<1>(info.param)) +
           (std::get<2>(info.param) ? "_Chunked" : "_OneSend");
});

class RequestReader : public ::testing::TestWithParam<EReader> { };

TEST_P(RequestReader, RequestLargerThanTheGrowthStepArrivesWhole)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    std::string body(10000, 'b');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    const std::string stream = "POST / HTTP/1.0\r\nContent-Length: 10000\r\n\r\n" + body;
    std::thread sender([&] { pair.ClientSend(stream); });
    CReaderRun run;
    CTestRequest request;
    EXPECT_TRUE(run.Read(GetParam(), pair.server, request, kEndsByItselfMs));
    sender.join();
    EXPECT_EQ(request.Bytes(), stream);
}

TEST_P(RequestReader, RequestOfExactlyTheLimitIsAccepted)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    std::string head = "POST / HTTP/1.0\r\nContent-Length: ";
    const std::size_t nBody = kMaxRequestSize - head.size() - 7 - 4;  // 7 digits
    head += std::to_string(nBody) + "\r\n\r\n";
    ASSERT_EQ(head.size() + nBody, kMaxRequestSize);
    const std::string stream = head + std::string(nBody, 'x');
    std::thread sender([&] { pair.ClientSend(stream); });
    CReaderRun run;
    CTestRequest request;
    EXPECT_TRUE(run.Read(GetParam(), pair.server, request, kEndsByItselfMs));
    sender.join();
    EXPECT_EQ(request.m_dwRawRequestSize, kMaxRequestSize);
    EXPECT_FALSE(request.m_bRequestTooLarge);
}

TEST_P(RequestReader, RequestGrowingPastTheLimitFails)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    // No blank line ever: only the limit ends this one.
    const std::string stream = "GET / HTTP/1.0\r\nX: " + std::string(kMaxRequestSize + 8192, 'a');
    std::thread sender([&] {
        try {
            pair.ClientSend(stream);
        } catch (CNetSocketException* e) {
            e->Delete();  // the server may close first
        }
    });
    CReaderRun run;
    CTestRequest request;
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, kEndsByItselfMs));
    EXPECT_TRUE(request.m_bRequestTooLarge);
    EXPECT_GT(request.m_dwRawRequestSize, kMaxRequestSize);
    EXPECT_EQ(request.m_pRawRequest[request.m_dwRawRequestSize], '\0');
    pair.server.Close();
    sender.join();
}

TEST_P(RequestReader, AnnouncedLengthPastTheLimitFailsAtOnce)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.ClientSend("POST / HTTP/1.0\r\nContent-Length: 2000000\r\n\r\nabc");
    CReaderRun run;
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, 10000));
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_TRUE(request.m_bRequestTooLarge);
}

TEST_P(RequestReader, SilentClientFailsAfterTheIdleTime)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.ClientSend("GET / HTTP/1.0\r\n");
    CReaderRun run;
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, 200));
    const long long ms = MillisecondsSince(start);
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(request.Bytes(), "GET / HTTP/1.0\r\n");
}

TEST_P(RequestReader, TricklingClientEndsAtTheDeadline)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    // Never a blank line, and a byte far more often than the limit: the whole request must
    // still come within it.
    CTrickle trickle([&](const std::string& strByte) { pair.ClientSend(strByte); });
    CReaderRun run;
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, 300));
    const long long ms = MillisecondsSince(start);
    trickle.Stop();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 5000);
    EXPECT_GT(request.m_dwRawRequestSize, 1u);  // what came is kept
}

TEST_P(RequestReader, ClientClosingEarlyFailsAtOnce)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.ClientSend("GET / HTTP/1.0\r\nHost:");
    pair.client.Close();
    CReaderRun run;
    CTestRequest request;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, 10000));
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(request.Bytes(), "GET / HTTP/1.0\r\nHost:");
}

TEST_P(RequestReader, WorkerStopEndsTheRead)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open(false, 0, true));
    CReaderRun run;
    CTestRequest request;
    std::atomic<bool> bStopRequested{false};
    // The stop comes once the send has returned, that is once the reader has taken most of the
    // bytes: it lands during the read, which no byte, limit or close would end (no blank line).
    std::thread stopper([&] {
        try {
            pair.ClientSend("GET / HTTP/1.0\r\nX: " + std::string(kMoreThanSmallBuffersHold, 'a'));
        } catch (CNetSocketException* e) {
            e->Delete();  // the read ended without the stop, and the server end closed
        }
        bStopRequested = true;
        run.worker.RequestStop();
        run.evtStop.SetEvent();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.Read(GetParam(), pair.server, request, 30000));
    EXPECT_TRUE(bStopRequested) << "the read ended before the stop";
    EXPECT_LT(MillisecondsSince(start), 5000);
    pair.server.Close();
    stopper.join();
}

TEST_P(RequestReader, ReadingAgainReplacesTheBuffer)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    CReaderRun run;
    CTestRequest request;
    pair.ClientSend("GET /1 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(run.Read(GetParam(), pair.server, request, kEndsByItselfMs));
    pair.ClientSend("GET /2 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(run.Read(GetParam(), pair.server, request, kEndsByItselfMs));
    EXPECT_EQ(request.Bytes(), "GET /2 HTTP/1.0\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Readers, RequestReader, ::testing::Values(EReader::kEvent, EReader::kPolled),
                         [](const auto& info) { return ReaderName(info.param); });

// A socket event that never fires, or one that is always set (each pass wakes and finds nothing):
// either way only the timer can end the read, and it must.
class RequestReaderEvent : public ::testing::TestWithParam<bool> { };

TEST_P(RequestReaderEvent, TimerFiringEndsTheRead)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    CReaderRun run;
    CTestRequest request;
    ASSERT_TRUE(run.timer.Create(TRUE));
    CEvent evtSocket(true, GetParam());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pair.server.ReceiveRequest(request, 100, 4096, &run.worker, run.timer, run.evtStop, &evtSocket));
    EXPECT_LT(MillisecondsSince(start), 5000);
}

INSTANTIATE_TEST_SUITE_P(SocketEvents, RequestReaderEvent, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AlwaysSet" : "NeverSet"; });

TEST(HttpSocket, SendAllDeliversEveryByte)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    std::string strData(3 * 1024 * 1024, 'q');
    for (std::size_t i = 0; i < strData.size(); i += 997) {
        strData[i] = static_cast<char>('a' + i % 26);
    }
    std::string strReceived;
    std::thread reader([&] {
        char buffer[65536];
        while (strReceived.size() < strData.size()) {
            int n = pair.client.Receive(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            strReceived.append(buffer, static_cast<std::size_t>(n));
        }
    });
    pair.server.SendAll(strData.data(), static_cast<DWORD>(strData.size()), 5000);
    reader.join();
    EXPECT_EQ(strReceived, strData);
}

TEST(HttpSocket, SendAllThrowsWouldBlockWhenThePeerStopsReading)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open(false, 4096));
    sys::SetBufferSize(pair.server.GetHandle(), true, 4096);
    const std::string strData(16 * 1024 * 1024, 'z');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ThrownCode([&] { pair.server.SendAll(strData.data(), static_cast<DWORD>(strData.size()), 200); }),
              WSAEWOULDBLOCK);
    EXPECT_GE(MillisecondsSince(start), 200);
}

TEST(HttpSocket, SendAllToAResetPeerThrowsItsErrno)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.client.Close();
    const std::string strData(1024 * 1024, 'r');
    int nCode = 0;
    // The first sends may still be taken by the stack; the reset shows on a later one.
    for (int i = 0; i < 50 && nCode == 0; ++i) {
        nCode = ThrownCode([&] { pair.server.SendAll(strData.data(), static_cast<DWORD>(strData.size()), 1000); });
    }
    EXPECT_TRUE(nCode == kSocketCodes.nBrokenPipe || nCode == kSocketCodes.nConnectionReset) << nCode;
}

// While its request is answered, a client that closes its end is gone even when bytes it sent
// (a TLS closing alert, say) are still unread; one that is quiet, or sends more, is not.
struct PeerGoneCase {
    const char* pszName;
    const char* pszSent;  // by the client after the request
    bool bCloses;
};

class HttpSocketPeerGone : public ::testing::TestWithParam<PeerGoneCase> { };

TEST_P(HttpSocketPeerGone, TellsAClosedClientAndTakesNothing)
{
    const PeerGoneCase& c = GetParam();
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    const std::string strSent = c.pszSent;
    pair.ClientSend(strSent);
    if (c.bCloses) {
        pair.client.Close();
    }
    if (c.bCloses || !strSent.empty()) {
        // What the client did has arrived once the server's end is readable.
        ASSERT_EQ(sys::WaitSocket(pair.server.GetHandle(), false, 5000), 1);
    }
    EXPECT_EQ(pair.server.IsPeerGone(), c.bCloses);
    EXPECT_EQ(pair.server.IsPeerGone(), c.bCloses) << "asked again";
    char buffer[16] = {};
    const int nRead = strSent.empty() ? 0 : pair.server.Receive(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max(nRead, 0))), strSent) << "the bytes stay unread";
}

INSTANTIATE_TEST_SUITE_P(Clients, HttpSocketPeerGone,
                         ::testing::Values(PeerGoneCase{"Quiet", "", false}, PeerGoneCase{"SendsMore", "GET", false},
                                           PeerGoneCase{"Closes", "", true},
                                           PeerGoneCase{"ClosesWithBytesUnread", "\x15\x03\x03", true}),
                         [](const auto& info) { return std::string(info.param.pszName); });
