// The load and fault test's client. Every request is one new TCP connection with its own TLS
// handshake, as a browser's credentialed fetch to the endpoint is (no keep-alive). Loopback only.
//
//   zavo-load-client load --clients N --requests M --token T [--body B] [--expect TEXT] [--seconds S]
//       N threads share M requests (with --seconds, those sent within S seconds); prints one line
//       of figures. Exit status 1 when any request was lost (no answer), answered wrongly or
//       answered twice.
//   zavo-load-client silent --clients K --tls 0|1 --hold-ms H
//       opens K connections that send nothing (--tls 1: after a completed handshake) and
//       reports when the endpoint dropped each one (in ms; "held" when still open after H).
//   zavo-load-client slow --clients K --phase handshake|body --every-ms E --hold-ms H
//       opens K connections that send one byte every E ms: in the handshake (a TLS record that
//       announces 512 bytes) or, after a completed handshake, in a request body; reports when
//       the endpoint dropped each one, as silent does.
//   zavo-load-client reopen --clients K --seconds S [--tls 0|1]
//       keeps K connections open for S seconds, each silent (--tls 1, the default here: after a
//       completed handshake) and opened again as soon as the endpoint drops it; one line says how
//       many were dropped and how many could not be opened again.
//   zavo-load-client first --token T [--seconds S]
//       sends one request after another, each on a new connection (1 ms apart while nothing
//       answers), until one is answered as expected; prints the wall-clock time of that answer
//       (answered_at_us, as bash's EPOCHREALTIME counts) for a start-up benchmark. Exit status 1
//       when none was within S seconds (default 10).
// Common: --port (60342), --host (local.ledgro.localhost: Host, Referer's site, SNI). Every run is
// bounded from outside (run.sh wraps each in timeout): a stuck endpoint ends the run.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string strMode;
    int nPort = 60342;
    std::string strHost = "local.ledgro.localhost";
    int nClients = 10;
    long nRequests = 1000;
    std::string strToken;
    std::string strBody = "namespace=zavo&command=ping";
    std::string strExpect = "{ \"response\":\"success\" }";
    int nTls = 0;
    int nHoldMs = 15000;
    double dSeconds = 0;  // 0: no time limit
    std::string strPhase = "handshake";
    int nEveryMs = 3000;
};

SOCKET Connect(int nPort)
{
    int nError = 0;
    return sys::ConnectTo("127.0.0.1", static_cast<unsigned short>(nPort), &nError);
}

SSL_CTX* MakeContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // The development certificate is self-signed; the test is about the endpoint, not trust.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    return ctx;
}

enum class Outcome { Ok, Lost, Wrong, Twice };

struct Result {
    Outcome outcome;
    double dMs;
    std::string strWhy;
};

// One request on a new connection; the answer is read to the end of the connection.
Result OneRequest(SSL_CTX* ctx, const Options& o, const std::string& strRequest)
{
    const auto t0 = Clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    SOCKET s = Connect(o.nPort);
    if (s == INVALID_SOCKET) return {Outcome::Lost, ms(), "connect"};
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, s);
    SSL_set_tlsext_host_name(ssl, o.strHost.c_str());
    std::string strAnswer;
    Result r{Outcome::Ok, 0, ""};
    if (SSL_connect(ssl) != 1) {
        r = {Outcome::Lost, 0, "handshake"};
    } else if (SSL_write(ssl, strRequest.data(), static_cast<int>(strRequest.size())) !=
               static_cast<int>(strRequest.size())) {
        r = {Outcome::Lost, 0, "write"};
    } else {
        char buf[16384];
        for (;;) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            strAnswer.append(buf, static_cast<std::size_t>(n));
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    sys::CloseSocket(s);
    r.dMs = ms();
    if (r.outcome != Outcome::Ok) return r;
    if (strAnswer.empty()) return {Outcome::Lost, r.dMs, "no answer"};
    // Exactly one status line, and a body of exactly Content-Length bytes.
    std::size_t nHead = strAnswer.find("\r\n\r\n");
    std::size_t nSecond = strAnswer.find("HTTP/1.", 1);
    if (nSecond != std::string::npos) return {Outcome::Twice, r.dMs, "two status lines"};
    if (nHead == std::string::npos || strAnswer.compare(0, 13, "HTTP/1.0 200 ") != 0)
        return {Outcome::Wrong, r.dMs, strAnswer.substr(0, strAnswer.find("\r\n"))};
    std::size_t nLength = strAnswer.find("Content-Length: ");
    if (nLength != std::string::npos) {
        long nDeclared = std::atol(strAnswer.c_str() + nLength + 16);
        long nBody = static_cast<long>(strAnswer.size() - nHead - 4);
        if (nBody > nDeclared) return {Outcome::Twice, r.dMs, "bytes after the body"};
        if (nBody < nDeclared) return {Outcome::Lost, r.dMs, "body cut short"};
    }
    if (strAnswer.find(o.strExpect, nHead) == std::string::npos) return {Outcome::Wrong, r.dMs, "unexpected body"};
    return r;
}

std::string RequestText(const Options& o)
{
    return "POST /api HTTP/1.1\r\nHost: " + o.strHost +
           "\r\nReferer: https://app.ledgro.localhost/page\r\nCookie: clientAuthToken=" + o.strToken +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(o.strBody.size()) + "\r\n\r\n" + o.strBody;
}

int RunLoad(const Options& o)
{
    SSL_CTX* ctx = MakeContext();
    const std::string strRequest = RequestText(o);
    std::atomic<long> nNext{0};
    std::mutex lock;
    std::vector<double> latencies;
    std::map<std::string, long> whys;
    long counts[4] = {};
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < o.nClients; ++i) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            long mineCounts[4] = {};
            std::map<std::string, long> mineWhys;
            auto inTime = [&] {
                return o.dSeconds <= 0 || std::chrono::duration<double>(Clock::now() - t0).count() < o.dSeconds;
            };
            while (inTime() && nNext.fetch_add(1) < o.nRequests) {
                Result r = OneRequest(ctx, o, strRequest);
                mine.push_back(r.dMs);
                ++mineCounts[static_cast<int>(r.outcome)];
                if (r.outcome != Outcome::Ok) ++mineWhys[r.strWhy];
            }
            std::lock_guard<std::mutex> guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (int k = 0; k < 4; ++k) counts[k] += mineCounts[k];
            for (auto& [w, n] : mineWhys) whys[w] += n;
        });
    }
    for (auto& t : threads) t.join();
    const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    const long nSent = static_cast<long>(latencies.size());
    std::printf("clients=%d requests=%ld answered=%ld lost=%ld wrong=%ld twice=%ld seconds=%.1f per_second=%.0f "
                "p50_ms=%.1f p99_ms=%.1f max_ms=%.1f\n",
                o.nClients, nSent, counts[0], counts[1], counts[2], counts[3], dSeconds, nSent / dSeconds, pct(0.5),
                pct(0.99), latencies.empty() ? 0.0 : latencies.back());
    for (auto& [w, n] : whys) std::printf("  not ok: %ld x %s\n", n, w.c_str());
    SSL_CTX_free(ctx);
    return counts[1] + counts[2] + counts[3] == 0 ? 0 : 1;
}

int RunFirst(const Options& o)
{
    SSL_CTX* ctx = MakeContext();
    const std::string strRequest = RequestText(o);
    const double dSeconds = o.dSeconds > 0 ? o.dSeconds : 10;
    const auto t0 = Clock::now();
    long nTries = 0;
    int nStatus = 1;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < dSeconds) {
        ++nTries;
        if (OneRequest(ctx, o, strRequest).outcome == Outcome::Ok) {
            const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            std::printf("answered_at_us=%lld tries=%ld\n", static_cast<long long>(at.count()), nTries);
            nStatus = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (nStatus != 0) std::printf("no answer within %.0f s (%ld tries)\n", dSeconds, nTries);
    SSL_CTX_free(ctx);
    return nStatus;
}

// When the endpoint dropped each connection (ms since the start, -1: still open), one line.
void ReportDrops(const std::string& strWhat, const std::vector<double>& dropped)
{
    double dFirst = 0, dMax = 0;
    long nHeld = 0;
    for (double d : dropped) {
        if (d < 0) {
            ++nHeld;
            continue;
        }
        dFirst = dFirst == 0 ? d : std::min(dFirst, d);
        dMax = std::max(dMax, d);
    }
    std::printf("%s dropped=%ld held=%ld first_drop_ms=%.0f last_drop_ms=%.0f\n", strWhat.c_str(),
                static_cast<long>(dropped.size()) - nHeld, nHeld, dFirst, dMax);
}

// True when the endpoint has closed s (a TLS close may bring an alert first; the end is a
// receive of nothing), waiting up to nMs for it.
bool ClosedWithin(SOCKET s, int nMs)
{
    const auto t0 = Clock::now();
    for (;;) {
        const int nLeft = nMs - static_cast<int>(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (nLeft <= 0 || sys::WaitSocket(s, false, static_cast<DWORD>(nLeft)) != 1) return false;
        char buf[4096];
        if (sys::Receive(s, buf, sizeof buf, 0) <= 0) return true;
    }
}

// One thread per connection: each connects (with bTls, also completes its handshake, which
// waits for a free worker), then hold(socket, ssl, milliseconds left) runs until the endpoint
// drops it (true) or --hold-ms have passed (false); one line says when each was dropped.
int RunHolders(const Options& o, const std::string& strWhat, bool bTls,
               const std::function<bool(SOCKET, SSL*, const std::function<int()>&)>& hold)
{
    SSL_CTX* ctx = MakeContext();
    std::vector<double> dropped(static_cast<std::size_t>(o.nClients), -1);
    const auto t0 = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    const std::function<int()> left = [&] { return o.nHoldMs - static_cast<int>(elapsed()); };
    std::vector<std::thread> threads;
    for (int i = 0; i < o.nClients; ++i) {
        threads.emplace_back([&, i] {
            SOCKET s = Connect(o.nPort);
            if (s == INVALID_SOCKET) return;
            SSL* ssl = nullptr;
            bool bDropped = false;
            if (bTls) {
                ssl = SSL_new(ctx);
                SSL_set_fd(ssl, static_cast<int>(s));
                SSL_set_tlsext_host_name(ssl, o.strHost.c_str());
                bDropped = SSL_connect(ssl) != 1;
            }
            if (bDropped || hold(s, ssl, left)) dropped[i] = elapsed();
            if (ssl != nullptr) SSL_free(ssl);
            sys::CloseSocket(s);
        });
    }
    for (auto& t : threads) t.join();
    ReportDrops(strWhat, dropped);
    SSL_CTX_free(ctx);
    return 0;
}

int RunSilent(const Options& o)
{
    return RunHolders(o, "silent=" + std::to_string(o.nClients) + " tls=" + std::to_string(o.nTls), o.nTls != 0,
                      [](SOCKET s, SSL*, const std::function<int()>& left) { return ClosedWithin(s, left()); });
}

int RunReopen(const Options& o)
{
    SSL_CTX* ctx = MakeContext();
    const auto t0 = Clock::now();
    const double dSeconds = o.dSeconds > 0 ? o.dSeconds : 60;
    auto left = [&] {
        return static_cast<int>(dSeconds * 1000 - std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    std::atomic<long> nDropped{0}, nFailed{0}, nOpened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < o.nClients; ++i) {
        threads.emplace_back([&] {
            while (left() > 0) {
                SOCKET s = Connect(o.nPort);
                if (s == INVALID_SOCKET) {
                    ++nFailed;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no busy loop while refused
                    continue;
                }
                SSL* ssl = nullptr;
                bool bOpen = true;
                if (o.nTls != 0) {
                    ssl = SSL_new(ctx);
                    SSL_set_fd(ssl, static_cast<int>(s));
                    SSL_set_tlsext_host_name(ssl, o.strHost.c_str());
                    bOpen = SSL_connect(ssl) == 1;
                }
                if (!bOpen) {
                    ++nFailed;
                } else {
                    ++nOpened;
                    if (ClosedWithin(s, std::max(left(), 0))) ++nDropped;
                }
                if (ssl != nullptr) SSL_free(ssl);
                sys::CloseSocket(s);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::printf("reopened=%d tls=%d seconds=%.0f opened=%ld dropped=%ld open_failures=%ld\n", o.nClients, o.nTls,
                dSeconds, nOpened.load(), nDropped.load(), nFailed.load());
    SSL_CTX_free(ctx);
    return 0;
}

int RunSlow(const Options& o)
{
    const bool bBody = o.strPhase == "body";
    const std::string strHead = "POST /api HTTP/1.1\r\nHost: " + o.strHost + "\r\nContent-Length: 1000\r\n\r\n";
    // The first bytes, then one byte every --every-ms.
    return RunHolders(
        o, "slow=" + std::to_string(o.nClients) + " phase=" + o.strPhase + " every_ms=" + std::to_string(o.nEveryMs),
        bBody, [&](SOCKET s, SSL* ssl, const std::function<int()>& left) {
            auto send = [&](const std::string& strBytes) {
                const int n = static_cast<int>(strBytes.size());
                return ssl != nullptr ? SSL_write(ssl, strBytes.data(), n) == n
                                      : sys::Send(s, strBytes.data(), n, 0) == n;
            };
            // In the handshake: a TLS record that announces 512 bytes, which then
            // come one at a time.
            bool bSent = send(bBody ? strHead : std::string("\x16\x03\x01\x02\x00", 5));
            while (bSent && left() > 0) {
                if (ClosedWithin(s, std::min(o.nEveryMs, left()))) return true;
                bSent = send(std::string(1, '\x01'));
            }
            return !bSent;  // a byte refused: the endpoint has gone
        });
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: zavo-load-client load|silent|slow|reopen|first [options]\n");
        return 2;
    }
    o.strMode = argv[1];
    bool bTlsGiven = false;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--port")
            o.nPort = std::atoi(v.c_str());
        else if (k == "--host")
            o.strHost = v;
        else if (k == "--clients")
            o.nClients = std::max(1, std::atoi(v.c_str()));
        else if (k == "--requests")
            o.nRequests = std::atol(v.c_str());
        else if (k == "--token")
            o.strToken = v;
        else if (k == "--body")
            o.strBody = v;
        else if (k == "--expect")
            o.strExpect = v;
        else if (k == "--tls") {
            o.nTls = std::atoi(v.c_str());
            bTlsGiven = true;
        }
        else if (k == "--hold-ms")
            o.nHoldMs = std::atoi(v.c_str());
        else if (k == "--seconds")
            o.dSeconds = std::atof(v.c_str());
        else if (k == "--phase")
            o.strPhase = v;
        else if (k == "--every-ms")
            o.nEveryMs = std::max(1, std::atoi(v.c_str()));
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (o.strMode == "load") return RunLoad(o);
    if (o.strMode == "silent") return RunSilent(o);
    if (o.strMode == "slow") return RunSlow(o);
    if (o.strMode == "first") return RunFirst(o);
    if (o.strMode == "reopen") {
        if (!bTlsGiven) o.nTls = 1;
        return RunReopen(o);
    }
    std::fprintf(stderr, "unknown mode %s\n", o.strMode.c_str());
    return 2;
}
