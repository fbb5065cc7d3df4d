#include "http/WaitingConnections.h"

#include "net/NetSocket.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Connections accepted on loopback, each with its client end.
class WaitingConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_listener.m_strBindAddress = "127.0.0.1";
        m_listener.CreateBoundSocket(0);
        m_listener.Listen(16);
    }

    std::unique_ptr<CHttpConnectionRecord> Accept()
    {
        int nError = 0;
        SOCKET c = sys::ConnectTo("127.0.0.1", m_listener.GetLocalPort(), &nError);
        EXPECT_NE(c, INVALID_SOCKET);
        m_clients.push_back(std::make_unique<CNetSocket>());
        m_clients.back()->Attach(c);
        auto pRecord = std::make_unique<CHttpConnectionRecord>();
        m_listener.Accept(pRecord->m_Socket, nullptr, nullptr);
        return pRecord;
    }

    // The index of the first connection that woke a wait, or -1 when none did within the time.
    static int Woken(const CHttpWaitingConnections& waiting, DWORD dwMilliseconds)
    {
        std::vector<CWaitable*> objects;
        waiting.AppendWaitables(objects);
        const DWORD dwWait = WaitForMultipleObjects(objects, false, dwMilliseconds);
        return dwWait - WAIT_OBJECT_0 < objects.size() ? static_cast<int>(dwWait - WAIT_OBJECT_0) : -1;
    }

    // True when the server end of client nIndex has been closed.
    bool ClosedByServer(std::size_t nIndex)
    {
        char c;
        return m_clients[nIndex]->WaitReadable(5000) && m_clients[nIndex]->Receive(&c, 1) == 0;
    }

    CNetSocket m_listener;
    std::vector<std::unique_ptr<CNetSocket>> m_clients;
};

}  // namespace

TEST_F(WaitingConnections, AConnectionThatSpeaksIsHandedOverWithItsBytes)
{
    CHttpWaitingConnections waiting(8, 10000);
    waiting.Add(Accept());
    waiting.Add(Accept());
    EXPECT_EQ(Woken(waiting, 0), -1);
    m_clients[1]->Send("x", 1);
    ASSERT_EQ(Woken(waiting, 5000), 1);
    std::unique_ptr<CHttpConnectionRecord> pRecord = waiting.TakeAwake(1);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(waiting.Size(), 1u);
    char c = 0;
    EXPECT_EQ(pRecord->m_Socket.Receive(&c, 1), 1);  // the byte is still there for the worker
    EXPECT_EQ(c, 'x');
}

TEST_F(WaitingConnections, AConnectionClosedWithoutAByteIsClosedAndLeaves)
{
    CHttpWaitingConnections waiting(8, 10000);
    waiting.Add(Accept());
    m_clients[0]->Close();
    ASSERT_EQ(Woken(waiting, 5000), 0);
    EXPECT_EQ(waiting.TakeAwake(0), nullptr);
    EXPECT_EQ(waiting.Size(), 0u);
}

TEST_F(WaitingConnections, WhenFullTheOldestIsClosed)
{
    CHttpWaitingConnections waiting(2, 10000);
    for (int i = 0; i < 3; ++i) {
        waiting.Add(Accept());
    }
    EXPECT_EQ(waiting.Size(), 2u);
    EXPECT_TRUE(ClosedByServer(0));
    EXPECT_EQ(Woken(waiting, 0), -1);  // the other two are still held
}

TEST_F(WaitingConnections, AConnectionSilentForTheLimitIsClosed)
{
    CHttpWaitingConnections waiting(8, 100);
    waiting.Add(Accept());
    const DWORD dwDue = waiting.DropSilent();
    EXPECT_LE(dwDue, 100u);
    // The listener waits no longer than that, then drops it.
    EXPECT_EQ(Woken(waiting, dwDue), -1);
    EXPECT_EQ(waiting.DropSilent(), INFINITE);
    EXPECT_EQ(waiting.Size(), 0u);
    EXPECT_TRUE(ClosedByServer(0));
}
