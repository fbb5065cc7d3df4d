#include "platform/process/ExitRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <windows.h>

namespace {

// The installer's side, as packaging/windows/RunningZavo.nsh does it: the event by its name in
// the session's namespace, opened only to be set.
bool RequestExitAsTheInstallerDoes()
{
    HANDLE hEvent = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Zavo-Exit");
    if (hEvent == nullptr) {
        return false;
    }
    const bool bSet = ::SetEvent(hEvent) != FALSE;
    ::CloseHandle(hEvent);
    return bSet;
}

struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    int nSeen = 0;
};

// Each request runs the handler once: a second installer run (an uninstall after an upgrade that
// found Zavo hung) is not lost.
TEST(ExitRequest, EachRequestOfTheInstallerRunsTheHandlerOnce)
{
    // The waiting thread outlives the test: it holds the record with it.
    auto requests = std::make_shared<Requests>();
    ASSERT_TRUE(InstallExitRequestHandler([requests]() {
        std::lock_guard<std::mutex> lock(requests->mutex);
        ++requests->nSeen;
        requests->changed.notify_all();
    }));
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(RequestExitAsTheInstallerDoes());
        std::unique_lock<std::mutex> lock(requests->mutex);
        ASSERT_TRUE(requests->changed.wait_for(lock, std::chrono::seconds(20), [&]() { return requests->nSeen >= n; }));
        EXPECT_EQ(requests->nSeen, n);
    }
}

}  // namespace
