/*
 * Starts one detached thread that sleeps until the deadline and then ends the process, if it is
 * still running.
 */
#include "app/ExitDeadline.h"

#include "platform/ActionLog.h"
#include "platform/Thread.h"
#include "platform/process/Process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

void ArmExitDeadline(std::function<int()> status, unsigned nMilliseconds)
{
    static std::atomic<bool> s_bArmed{false};
    // exchange sets the flag and returns its old value in one step, so when two threads ask to
    // exit at once only one starts the count.
    if (s_bArmed.exchange(true)) {
        return;
    }
    CThread::StartDetached([status = std::move(status), nMilliseconds]() -> unsigned {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
        LogError("Zavo did not end within " + std::to_string(nMilliseconds / 1000) +
                 " seconds of the request to exit (a scanner driver does not return); ending now");
        std::fflush(nullptr);
        EndProcessNow(status());
    });
}
