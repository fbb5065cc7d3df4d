#include "modules/scan/DeviceLine.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// A device's second command waits for the first one's turn to end; commands for other devices,
// the default one among them, are not held by it.
TEST(DeviceLineTest, ADevicesSecondCommandWaitsForTheFirstAndOtherDevicesDoNot)
{
    CDeviceLine line;
    CDeviceLine::Turn first, second, other, byDefault;
    ASSERT_TRUE(line.TryEnter("A", 0, first));
    EXPECT_FALSE(line.TryEnter("A", 50, second));
    EXPECT_TRUE(line.TryEnter("B", 0, other));
    EXPECT_TRUE(line.TryEnter("", 0, byDefault));

    auto waiting = std::async(std::launch::async, [&] { return line.TryEnter("A", 20000, second); });
    first.Release();
    EXPECT_TRUE(waiting.get());
    EXPECT_FALSE(line.TryEnter("A", 0, first)) << "the second holds it now";
}

}  // namespace
