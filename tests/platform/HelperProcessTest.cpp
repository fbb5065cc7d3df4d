/*
 * Tests the message channel to a helper and the life of a helper process. The channel tests hold
 * both ends in one process: what is sent on m_fds[0] is read back from m_fds[1], with or without a
 * descriptor alongside. The helper tests start real programs and look at their connection state
 * and, through /proc, at the descriptors they hold.
 */
#include "platform/HelperProcess.h"

#include "platform/SharedMemory.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The walk itself holds a descriptor on the folder and that is listed too, so only a comparison of
// two calls means anything.
std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

class ChannelPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0); }
    void TearDown() override
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int m_fds[2] = {-1, -1};
};

TEST_F(ChannelPair, ADescriptorTravelsWithItsMessage)
{
    CSharedMemory memory;
    ASSERT_TRUE(memory.Create(4096, false));
    const std::vector<std::uint8_t> message{5, 1, 2, 3};
    // Both messages are queued before either is read, so the receiver finds them back to back in
    // the stream and has to keep the descriptor with the second.
    ASSERT_EQ(SendChannelMessage(m_fds[0], {9}, 1000), ChannelResult::Ok);
    ASSERT_EQ(SendChannelMessage(m_fds[0], message, memory.GetDescriptor(), 1000), ChannelResult::Ok);

    std::vector<std::uint8_t> received;
    int fd = -1;
    ASSERT_EQ(ReceiveChannelMessage(m_fds[1], received, fd, 1000), ChannelResult::Ok);
    EXPECT_EQ(received, std::vector<std::uint8_t>{9});
    EXPECT_EQ(fd, -1) << "the first message came without one";
    ASSERT_EQ(ReceiveChannelMessage(m_fds[1], received, fd, 1000), ChannelResult::Ok);
    EXPECT_EQ(received, message);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, memory.GetDescriptor()) << "a descriptor of the receiver's own";
    CSharedMemory other;
    ASSERT_TRUE(other.Adopt(fd, 4096, true));
    other.GetData()[100] = 7;
    EXPECT_EQ(memory.GetData()[100], 7) << "the same memory";
}

TEST_F(ChannelPair, APlainReceiveTakesTheMessageAndNoDescriptor)
{
    CSharedMemory memory;
    ASSERT_TRUE(memory.Create(4096, false));
    // Send and receive run on one thread, so all 50000 bytes must fit the socket's buffer before
    // the first read.
    const std::vector<std::uint8_t> message(50000, 0x42);
    ASSERT_EQ(SendChannelMessage(m_fds[0], message, memory.GetDescriptor(), 1000), ChannelResult::Ok);
    std::vector<std::uint8_t> received;
    // Counted after the send, so memory's own descriptor is in both figures and one left open by
    // the receive would show as one more.
    const std::size_t nOpen = OpenDescriptors();
    ASSERT_EQ(ReceiveChannelMessage(m_fds[1], received, 1000), ChannelResult::Ok);
    EXPECT_EQ(received, message);
    EXPECT_EQ(OpenDescriptors(), nOpen) << "the descriptor that came along was closed";
    // A second message shows that the stream is still in step: bytes left over from the first
    // would be read as its start.
    ASSERT_EQ(SendChannelMessage(m_fds[0], {1, 2}, 1000), ChannelResult::Ok);
    ASSERT_EQ(ReceiveChannelMessage(m_fds[1], received, 1000), ChannelResult::Ok);
    EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace

namespace {

TEST(HelperProcess, IsConnectedUntilTheHelperEnds)
{
    CHelperProcess waiting;
    std::string strError;
    ASSERT_TRUE(waiting.Start("/bin/sleep", {"30"}, strError)) << strError;  // keeps its channel open
    EXPECT_TRUE(waiting.IsConnected());
    CHelperProcess ending;
    ASSERT_TRUE(ending.Start("/bin/true", {}, strError)) << strError;
    // The program may still be running when Start returns, so its end is polled for, up to 10
    // seconds.
    EXPECT_TRUE(WaitUntil(10000, [&] { return !ending.IsConnected(); }));
    EXPECT_TRUE(ending.IsRunning()) << "not reaped yet: only its channel tells";
    waiting.Kill();
    ending.Kill();
    EXPECT_FALSE(waiting.IsConnected()) << "nor after it was ended";
}

// A descriptor without close-on-exec, as Zavo may inherit from its own parent: the helper holds
// its channel and the standard three, nothing else.
TEST(HelperProcess, HoldsNoDescriptorBeyondItsChannel)
{
    const int nLeaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, on purpose
    ASSERT_GE(nLeaked, 0);
    // One stray descriptor has a low number and the other is 57, so closing just the first few
    // numbers would not be enough.
    const int nHigh = ::dup2(nLeaked, 57);
    ASSERT_EQ(nHigh, 57);
    CHelperProcess helper;
    std::string strError;
    ASSERT_TRUE(helper.Start("/bin/sleep", {"30"}, strError)) << strError;
    // posix_spawn returns once the program runs, so its descriptors are settled.
    std::set<std::string> held;
    // Listed from this process, so the descriptor that the walk opens does not appear among the
    // helper's.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(helper.GetPid()) + "/fd")) {
        held.insert(entry.path().filename().string());
    }
    EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2", "3"}));
    helper.Kill();
    ::close(nHigh);
    ::close(nLeaked);
}

}  // namespace
