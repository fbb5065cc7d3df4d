/*
 * Checks CNetSocket on real loopback sockets: who holds a handle, binding, readiness waits, and
 * the codes thrown on failure. Tests that need a connection open a CLoopbackPair, whose server end
 * is non-blocking, so they wait for readiness before they expect data. Failures pass through
 * ThrownCode, which turns the exception into its number, with 0 for no throw.
 */
#include "net/NetSocket.h"

#include "net/HttpSocket.h"
#include "tests/net/LoopbackPair.h"
#include "tests/net/SocketCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace { }  // namespace

TEST(NetSocket, CloseWithoutHandleReturnsMinusOne)
{
    CNetSocket socket;
    EXPECT_EQ(socket.Close(), -1);
    EXPECT_EQ(socket.GetHandle(), INVALID_SOCKET);
}

TEST(NetSocket, DetachGivesTheHandleAwayAndAttachTakesIt)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    SOCKET h = pair.server.Detach();
    EXPECT_FALSE(pair.server.IsValid());
    CHttpSocket worker;
    worker.Attach(h);
    EXPECT_EQ(worker.GetHandle(), h);
    pair.ClientSend("x");
    char c = 0;
    // The handle stays non-blocking under its new holder, so a Receive straight after the send
    // could throw would-block instead of returning the byte.
    ASSERT_TRUE(worker.WaitReadable(2000));
    EXPECT_EQ(worker.Receive(&c, 1), 1);
    EXPECT_EQ(c, 'x');
}

TEST(NetSocket, BindsAnyAddressOfEitherFamily)
{
    for (int family : {kFamilyIPv4, kFamilyIPv6}) {
        CNetSocket socket;
        socket.CreateBoundSocket(0, kSocketStream, family);
        EXPECT_TRUE(socket.IsValid());
        // Port 0 leaves the choice to the system; the port read back must be the one it picked.
        EXPECT_NE(socket.GetLocalPort(), 0);
    }
}

TEST(NetSocket, UnresolvableBindAddressThrows)
{
    CNetSocket socket;
    socket.m_strBindAddress = "no such host.invalid";
    EXPECT_NE(ThrownCode([&] { socket.CreateBoundSocket(0); }), 0);
    EXPECT_FALSE(socket.IsValid());
}

TEST(NetSocket, PortInUseThrowsTheErrno)
{
    CNetSocket first;
    first.m_strBindAddress = "127.0.0.1";
    first.CreateBoundSocket(0);
    // On Linux, sockets that allow address reuse can share a port while none of them listens, so
    // listening makes the conflict certain.
    first.Listen();
    CNetSocket second;
    second.m_strBindAddress = "127.0.0.1";
    EXPECT_EQ(ThrownCode([&] { second.CreateBoundSocket(first.GetLocalPort()); }), kSocketCodes.nAddressInUse);
}

TEST(NetSocket, AcceptedSocketIsNonBlocking)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    char c;
    // Nothing was sent: a blocking socket would hang here, ours reports would-block.
    const int nCode = ThrownCode([&] { pair.server.Receive(&c, 1); });
    EXPECT_TRUE(sys::IsWouldBlock(nCode)) << nCode;
}

TEST(NetSocket, AcceptFillsTheClientAddress)
{
    for (bool bIPv6 : {false, true}) {
        CLoopbackPair pair;
        ASSERT_TRUE(pair.Open(bIPv6));
        EXPECT_EQ(CNetSocket::AddressToText(pair.address), bIPv6 ? "::1" : "127.0.0.1");
    }
}

TEST(NetSocket, AddressOfAnotherFamilyThrowsWsaefault)
{
    // With the rest zero, the first byte alone sets the family, to neither of the two that can be
    // turned into text.
    unsigned char address[kSocketAddressSize] = {};
    address[0] = 1;  // AF_UNIX
    EXPECT_EQ(ThrownCode([&] { CNetSocket::AddressToText(address); }), WSAEFAULT);
}

TEST(NetSocket, WaitReadableTimesOutThenSeesData)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    EXPECT_FALSE(pair.server.WaitReadable(20));
    pair.ClientSend("a");
    EXPECT_TRUE(pair.server.WaitReadable(2000));
    EXPECT_TRUE(pair.server.WaitWritable(2000));
}

TEST(NetSocketException, UnknownCodeGivesEmptyTextAndFalse)
{
    // Filled beforehand, so the empty result proves that the call wrote to the buffer.
    char text[64] = "stale";
    EXPECT_FALSE(CNetSocketException(987654).GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(NetSocket, OtherFamilyIsRefused)
{
    CNetSocket socket;
    EXPECT_EQ(ThrownCode([&] { socket.CreateBoundSocket(0, kSocketStream, 1); }), sys::kAddressFamilyNotSupported);
    EXPECT_FALSE(socket.IsValid());
}

TEST(NetSocket, PortOfAClosedListenerCanBeBoundAgainAtOnce)
{
    // The server closes its connections first, so they wait in TIME_WAIT on its port; a restart
    // must still bind it.
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    const unsigned short nPort = pair.listener.GetLocalPort();
    pair.server.Close();
    pair.listener.Close();
    // The server's FIN makes the client readable. Waiting for it keeps the client's close second,
    // so TIME_WAIT falls on the server's port and not on the client's.
    ASSERT_TRUE(pair.client.WaitReadable(2000));
    pair.client.Close();
    CNetSocket again;
    again.m_strBindAddress = "127.0.0.1";
    EXPECT_EQ(ThrownCode([&] { again.CreateBoundSocket(nPort); }), 0);
    EXPECT_EQ(again.GetLocalPort(), nPort);
}

TEST(NetSocketException, ResolverCodesHaveText)
{
    CNetSocket socket;
    socket.m_strBindAddress = "no such host.invalid";
    // A real failed lookup supplies the code, since resolver codes are numbered apart from errno.
    const int nCode = ThrownCode([&] { socket.CreateBoundSocket(0); });
    char text[256];
    EXPECT_TRUE(CNetSocketException(nCode).GetErrorMessage(text, sizeof text)) << nCode;
    EXPECT_GT(std::strlen(text), 0u);
}
