#include "platform/ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct RunCase {
    const char* name;
    std::vector<std::string> argv;  // program, then its arguments
    bool bStarted;
    int nExitCode;
    std::string strOutput;
    std::string strErrors;
};

class ChildProgramTest : public ::testing::TestWithParam<RunCase> { };

TEST_P(ChildProgramTest, RunsToItsEnd)
{
    const RunCase& c = GetParam();
    CProgramRun run = RunProgram(c.argv[0], {c.argv.begin() + 1, c.argv.end()}, 5000);
    EXPECT_EQ(run.bStarted, c.bStarted) << run.strError;
    EXPECT_FALSE(run.bTimedOut);
    if (c.bStarted) {
        EXPECT_EQ(run.nExitCode, c.nExitCode);
        EXPECT_EQ(run.strOutput, c.strOutput);
        EXPECT_EQ(run.strErrors, c.strErrors);
    } else {
        EXPECT_FALSE(run.strError.empty());
    }
}

const RunCase kRunCases[] = {
    // Arguments reach the program as they are: no shell splits or expands them.
    {"ArgumentsAsGiven", {"printf", "%s|", "a b", "$HOME", "*;x"}, true, 0, "a b|$HOME|*;x|", ""},
    {"OutputAndErrorsApart", {"sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, "out\n", "err\n"},
    {"InputIsEmpty", {"cat"}, true, 0, "", ""},
    // Only the standard three descriptors reach the child, whatever the test process holds open.
    {"NoDescriptorsInherited", {"sh", "-c", "ls /proc/$$/fd"}, true, 0, "0\n1\n2\n", ""},
    {"SignalEndsIt", {"sh", "-c", "kill -TERM $$"}, true, 128 + 15, "", ""},
    {"MissingProgram", {"zavo-no-such-program"}, false, -1, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ChildProgramTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with a descriptor that is not close-on-exec, as Zavo may inherit from its parent.
TEST(ChildProgram, ADescriptorWithoutCloseOnExecStaysOut)
{
    const int nLeaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, on purpose
    ASSERT_GE(nLeaked, 0);
    CProgramRun run = RunProgram("sh", {"-c", "ls /proc/$$/fd"}, 5000);
    ::close(nLeaked);
    EXPECT_EQ(run.strOutput, "0\n1\n2\n") << "descriptor " << nLeaked;
}

TEST(ChildProgram, KilledAtTheTimeLimit)
{
    const auto start = std::chrono::steady_clock::now();
    CProgramRun run = RunProgram("sleep", {"60"}, 200);
    EXPECT_TRUE(run.bStarted);
    EXPECT_TRUE(run.bTimedOut);
    EXPECT_FALSE(run.Succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ChildProgram, OutputPastTheLimitIsDropped)
{
    CProgramRun run = RunProgram("head", {"-c", std::to_string(3 * kMaxProgramOutput), "/dev/zero"}, 10000);
    EXPECT_TRUE(run.Succeeded());
    EXPECT_EQ(run.strOutput.size(), kMaxProgramOutput);
}

}  // namespace
