#pragma once
// A connected pair on loopback for socket tests: the server end is accepted through CHttpSocket
// (so it is non-blocking, as the server's are), the client end is a plain blocking CNetSocket.
#include "net/HttpSocket.h"
#include "net/NetSocketException.h"
#include "net/RawRequestBuffer.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

// A record as the HTTP layer's request record would hold it, freed with the test.
struct CTestRequest : CRawRequestBuffer {
    ~CTestRequest() { delete[] m_pRawRequest; }
    std::string Bytes() const { return std::string(m_pRawRequest, m_dwRawRequestSize); }
};

// The error code a socket call throws, or 0 when it throws nothing.
template <class F> int ThrownCode(F f)
{
    try {
        f();
    } catch (CNetSocketException* e) {
        const int n = e->m_nError;
        e->Delete();
        return n;
    }
    return 0;
}

// With the client's send buffer and the server end's receive buffer at kSmallBuffer, a loopback
// connection holds some 13 KiB that the server has not read. A send of kMoreThanSmallBuffersHold
// bytes returns only once the server's reader has taken the rest: that is how a test knows that
// a read has started, without a sleep.
constexpr int kSmallBuffer = 4096;
constexpr std::size_t kMoreThanSmallBuffersHold = 256 * 1024;

struct CLoopbackPair {
    CHttpSocket listener;
    CHttpSocket server;
    CNetSocket client;
    unsigned char address[kSocketAddressSize] = {};

    // Binds port 0 on 127.0.0.1 (or ::1), connects and accepts. bSmallToServer shrinks the
    // buffers of the way to the server to kSmallBuffer (the listener's before the connection
    // exists, so the window the server end offers is small from the start).
    bool Open(bool bIPv6 = false, int nClientReceiveBuffer = 0, bool bSmallToServer = false)
    {
        listener.m_strBindAddress = bIPv6 ? "::1" : "127.0.0.1";
        listener.CreateBoundSocket(0);
        if (bSmallToServer) {
            sys::SetBufferSize(listener.GetHandle(), false, kSmallBuffer);
        }
        listener.Listen(8);
        int nError = 0;
        SOCKET c = sys::ConnectTo(listener.m_strBindAddress, listener.GetLocalPort(), &nError);
        if (c == INVALID_SOCKET) {
            return false;
        }
        if (nClientReceiveBuffer > 0) {
            sys::SetBufferSize(c, false, nClientReceiveBuffer);
        }
        if (bSmallToServer) {
            sys::SetBufferSize(c, true, kSmallBuffer);
        }
        client.Attach(c);
        int nLength = sizeof address;
        listener.Accept(server, address, &nLength);
        return server.IsValid();
    }

    void ClientSend(const std::string& strData)
    {
        std::size_t sent = 0;
        while (sent < strData.size()) {
            sent +=
                static_cast<std::size_t>(client.Send(strData.data() + sent, static_cast<int>(strData.size() - sent)));
        }
    }
};

// Elapsed milliseconds since a start point (for bounds such as "well before the idle timeout").
inline long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A client that sends one byte every 40 ms (through send: "G", then "a"s) until stopped, for
// at most 10 s: no silence ever comes near a reader's limit.
class CTrickle {
public:
    explicit CTrickle(std::function<void(const std::string&)> send)
        : m_thread([this, send = std::move(send)] {
              for (int i = 0; i < 250 && !m_bDone; ++i) {
                  send(i == 0 ? "G" : "a");
                  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // pacing, so bytes arrive apart
              }
          })
    { }
    ~CTrickle() { Stop(); }
    void Stop()
    {
        m_bDone = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
