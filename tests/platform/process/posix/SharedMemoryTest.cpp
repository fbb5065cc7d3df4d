/*
 * Creates shared memory, adopts it a second time through a duplicated descriptor, and checks that
 * both objects see the same bytes and that its size cannot be changed.
 */
#include "platform/process/posix/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

TEST(SharedMemory, BothSidesSeeTheSameBytes)
{
    CSharedMemory creator;
    // Deliberately no multiple of 4096: the last valid index is 3 * 4096 + 4, which the checks
    // below touch.
    ASSERT_TRUE(creator.Create(3 * 4096 + 5, false));
    EXPECT_EQ(creator.GetSize(), 3u * 4096 + 5);
    EXPECT_EQ(creator.GetData()[0] | creator.GetData()[3 * 4096 + 4], 0) << "new memory is zeroed";

    CSharedMemory other;  // the helper's side, through a descriptor of its own
    ASSERT_TRUE(other.Adopt(dup(creator.GetDescriptor()), creator.GetSize(), true));
    std::memset(other.GetData(), 0x5A, other.GetSize());
    EXPECT_EQ(creator.GetData()[0], 0x5A);
    EXPECT_EQ(creator.GetData()[3 * 4096 + 4], 0x5A);
}

TEST(SharedMemory, TheOtherSideCanNeitherMapMoreNorShrinkIt)
{
    CSharedMemory creator;
    ASSERT_TRUE(creator.Create(8192, false));
    CSharedMemory other;
    // One byte too many is enough for refusal, and the object stays invalid.
    EXPECT_FALSE(other.Adopt(dup(creator.GetDescriptor()), 8193, true)) << "more than there is";
    EXPECT_FALSE(other.IsValid());
    EXPECT_FALSE(other.Adopt(-1, 8192, true));

    // A shrunk file would take mapped bytes away from under the creator.
    const int fd = dup(creator.GetDescriptor());
    // The duplicate refers to the same memory, so the size is fixed for every holder of a
    // descriptor.
    EXPECT_NE(ftruncate(fd, 4096), 0);
    EXPECT_NE(ftruncate(fd, 1 << 20), 0) << "nor grow it";
    close(fd);
    EXPECT_EQ(creator.GetData()[8191], 0);
}

}  // namespace
