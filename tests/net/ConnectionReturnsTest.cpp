/*
 * Checks which thread frees a connection record after it is given back, and when. A record tied to
 * a CConnectionReturns outlives GiveBack on another thread until the owner calls FreeReturned or
 * the set is destroyed; one tied to no set is freed by the thread giving it back. The freeing is
 * seen from outside: the record holds the server socket, so the client end reads a close.
 */
#include "net/ConnectionReturns.h"

#include "net/HttpConnectionRecord.h"
#include "tests/net/LoopbackPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A record of returns (none: of no loop) holding the server end of a fresh loopback pair: its
// client end sees the close when the record is freed.
CHttpConnectionRecord* RecordOf(CLoopbackPair& pair, CConnectionReturns* pReturns)
{
    auto* pRecord = new CHttpConnectionRecord();
    // Detach takes the socket out of the pair, so the record alone holds it and freeing the record
    // is what closes the connection.
    pRecord->m_Socket.Attach(pair.server.Detach());
    pRecord->m_pReturns = pReturns;
    return pRecord;
}

// As a worker does, on a thread of its own.
void GiveBackElsewhere(CHttpConnectionRecord* pRecord)
{
    // Joined at once, so the record has been given back by the time the caller checks.
    std::thread([pRecord] { pRecord->GiveBack(); }).join();
}

// True when the client end reads the server's close within the bound.
bool SeesClose(CLoopbackPair& pair)
{
    char byte = 0;
    // Receive gives 0 at end of stream; waiting first keeps a missing close from blocking the
    // test.
    return pair.client.WaitReadable(2000) && pair.client.Receive(&byte, 1) == 0;
}

}  // namespace

TEST(ConnectionReturns, ARecordGivenBackOnAnotherThreadIsFreedOnlyByTheOwner)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    CConnectionReturns returns;
    returns.Lent();
    GiveBackElsewhere(RecordOf(pair, &returns));
    EXPECT_FALSE(pair.client.WaitReadable(0)) << "freed by the thread that gave it back";
    EXPECT_EQ(returns.Out(), 1u);
    EXPECT_EQ(returns.FreeReturned(), 1u);
    EXPECT_TRUE(SeesClose(pair));
    EXPECT_EQ(returns.Out(), 0u);
    EXPECT_EQ(returns.FreeReturned(), 0u);
}

TEST(ConnectionReturns, ARecordOfNoLoopIsFreedWhereItIsGivenBack)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    GiveBackElsewhere(RecordOf(pair, nullptr));
    EXPECT_TRUE(SeesClose(pair));
}

TEST(ConnectionReturns, RecordsGivenBackWhileTheOwnerFreesAreEachFreedOnce)
{
    constexpr int kGivers = 4;
    constexpr int kEach = 200;
    CConnectionReturns returns;
    // All 800 (4 x 200) count as out before a thread starts, so Out reaches 0 only if each one is
    // freed.
    for (int i = 0; i < kGivers * kEach; ++i) {
        returns.Lent();
    }
    std::atomic<int> givers{kGivers};
    std::vector<std::thread> threads;
    for (int t = 0; t < kGivers; ++t) {
        threads.emplace_back([&returns, &givers] {
            for (int i = 0; i < kEach; ++i) {
                auto* pRecord = new CHttpConnectionRecord();
                pRecord->m_pReturns = &returns;
                pRecord->GiveBack();
            }
            --givers;
        });
    }
    std::size_t nFreed = 0;
    while (givers.load() > 0) {
        nFreed += returns.FreeReturned();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Records given back after the loop's last pass, but before it saw givers at 0, are still
    // waiting here.
    nFreed += returns.FreeReturned();
    EXPECT_EQ(nFreed, static_cast<std::size_t>(kGivers * kEach));
    EXPECT_EQ(returns.Out(), 0u);
}

TEST(ConnectionReturns, WhatIsLeftIsFreedWithTheSet)
{
    CLoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    {
        CConnectionReturns returns;
        GiveBackElsewhere(RecordOf(pair, &returns));
        EXPECT_FALSE(pair.client.WaitReadable(0));
    }
    EXPECT_TRUE(SeesClose(pair));
}
