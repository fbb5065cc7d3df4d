/*
 * Checks the spare helper, a process started ahead of need so that a later request can take it
 * over. Offer starts it, Take hands it out only if it still runs and both its settings and its
 * SANE configuration match, and GetPid gives its process id or -1 when there is none. The tests
 * follow the process through /proc to tell running, ended and reaped apart.
 */
#include "twain/sane/posix/SaneSpareHelper.h"

#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Serves as the limit for waits and also as the spare's lifetime, long enough that it does not
// expire in the middle of a test.
constexpr int kBoundMs = 10000;

SaneHelperSettings SpareSettings(int nSpareMs)
{
    SaneHelperSettings settings;
    settings.strHelperPath = BinDir() + "/zavo-sane-helper";
    settings.nWatchdogMs = kBoundMs;
    settings.nSpareMs = nSpareMs;
    return settings;
}

// Also true for a zombie, whose entry stays until it is reaped.
bool ProcessExists(int pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Ended, not yet reaped.
bool IsZombie(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string strPid, strName, strState;
    // The third field is the state. Splitting at blanks works because the helper's name, the
    // second field, has none. If the file is gone, strState stays empty and the answer is false.
    stat >> strPid >> strName >> strState;
    return strState == "Z";
}

TEST(SaneSpareHelperTest, TheSpareServesTheSameSettingsAndReadsTheConfigurationWhenUsed)
{
    sanetest::TestBackend backend;  // two devices
    CSaneSpareHelper spare;
    spare.Offer(SpareSettings(kBoundMs));
    const int pid = spare.GetPid();
    ASSERT_GT(pid, 0);
    SaneHelperSettings other = SpareSettings(kBoundMs);
    // One differing value is enough for a refusal. The refused spare must stay available, as the
    // next Take expects the same process.
    other.nWatchdogMs = 1234;
    EXPECT_EQ(spare.Take(other), nullptr) << "a helper with other settings";

    // Changed after the spare started: its SANE starts with the first request and sees this.
    twaintest::WriteFile(backend.Folder() + "/test.conf", sanetest::BaseTestConf() + "number_of_devices 3\n");
    std::unique_ptr<CSaneHelperClient> pHelper = spare.Take(SpareSettings(kBoundMs));
    ASSERT_NE(pHelper, nullptr);
    EXPECT_EQ(pHelper->GetPid(), pid);
    EXPECT_EQ(spare.GetPid(), -1) << "taken";
    std::vector<SaneDeviceEntry> devices;
    std::string strError;
    ASSERT_TRUE(pHelper->ListDevices(devices, strError)) << strError;
    // Two devices were configured when the helper started; three show that it read the file only
    // on this request.
    EXPECT_EQ(devices.size(), 3u);
}

TEST(SaneSpareHelperTest, ASpareNobodyTakesIsEndedAfterItsTime)
{
    sanetest::TestBackend backend;
    CSaneSpareHelper spare;
    spare.Offer(SpareSettings(200));
    const int pid = spare.GetPid();
    ASSERT_GT(pid, 0);
    // Waits for both, since the spare giving up its process and the process vanishing from /proc
    // need not be seen at the same moment.
    EXPECT_TRUE(WaitUntil(kBoundMs, [&] { return spare.GetPid() == -1 && !ProcessExists(pid); }))
        << "ended and reaped";
    EXPECT_EQ(spare.Take(SpareSettings(200)), nullptr);

    spare.Offer(SpareSettings(0));
    EXPECT_EQ(spare.GetPid(), -1) << "no spare without a time to keep it";
}

TEST(SaneSpareHelperTest, ASpareThatHasEndedIsNotTaken)
{
    sanetest::TestBackend backend;
    CSaneSpareHelper spare;
    spare.Offer(SpareSettings(kBoundMs));
    const int pid = spare.GetPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);  // a crash while it waited
    // The signal takes effect some time after kill returns. Waiting for the zombie makes sure that
    // Take meets a helper that has really ended but that nobody has reaped.
    ASSERT_TRUE(WaitUntil(kBoundMs, [&] { return IsZombie(pid); }));
    EXPECT_EQ(spare.Take(SpareSettings(kBoundMs)), nullptr);
    spare.Offer(SpareSettings(kBoundMs));
    EXPECT_NE(spare.GetPid(), pid) << "a new one";
    EXPECT_FALSE(ProcessExists(pid)) << "the ended one was reaped";
}

TEST(SaneSpareHelperTest, ASpareOfAnotherSaneConfigurationIsNotTaken)
{
    CSaneSpareHelper spare;
    int pid = -1;
    {
        // This backend lives only inside the block while the spare outlives it. The settings
        // offered and requested are equal, so the refusal below can come only from the changed
        // SANE configuration.
        sanetest::TestBackend first;
        spare.Offer(SpareSettings(kBoundMs));
        pid = spare.GetPid();
        ASSERT_GT(pid, 0);
    }
    sanetest::TestBackend second;
    EXPECT_EQ(spare.Take(SpareSettings(kBoundMs)), nullptr);
    spare.Offer(SpareSettings(kBoundMs));
    EXPECT_NE(spare.GetPid(), pid) << "replaced";
    EXPECT_FALSE(ProcessExists(pid)) << "the replaced one was ended";
}

}  // namespace
