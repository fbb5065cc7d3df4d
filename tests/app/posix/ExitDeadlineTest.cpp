#include "app/ExitDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The deadline ends a process whose shutdown is held, with the status it is given; an orderly
// end before it is untouched (the deadline's thread does not hold the process).
namespace {

struct DeadlineCase {
    const char* name;
    int nStatus;
};

class ExitDeadlineTest : public ::testing::TestWithParam<DeadlineCase> { };

TEST_P(ExitDeadlineTest, EndsAHeldProcessWithItsStatus)
{
    const int nStatus = GetParam().nStatus;
    EXPECT_EXIT(
        {
            ArmExitDeadline([nStatus] { return nStatus; }, 200);
            ArmExitDeadline([] { return 99; }, 60000);  // a second request changes nothing
            // A shutdown held by a driver that does not return.
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(98);
        },
        ::testing::ExitedWithCode(nStatus), "");
}

INSTANTIATE_TEST_SUITE_P(Status, ExitDeadlineTest,
                         ::testing::Values(DeadlineCase{"Normal", 0}, DeadlineCase{"FailedStart", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExitDeadline, AnOrderlyEndBeforeTheDeadlineKeepsItsOwnStatus)
{
    EXPECT_EXIT(
        {
            ArmExitDeadline([] { return 99; }, 60000);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
