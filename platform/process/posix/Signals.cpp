#include "platform/process/Signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

bool InstallTerminationHandler(std::function<void()> onTerminate)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Blocked in this thread and in every thread started after it, so only sigwait sees them.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    std::thread([set, onTerminate]() {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) {
                onTerminate();
            }
        }
    }).detach();
    return true;
}
