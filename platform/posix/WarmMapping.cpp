/*
 * Holds at most one mapping in a process-wide slot that KeepWarmMapping fills and TakeWarmMapping
 * empties, both under the slot's mutex. The first keep starts a detached thread that sleeps until
 * the idle time has passed and then unmaps what is still there. Ownership moves with the pointer:
 * the slot owns it after a true result, the taker after a non-null one.
 */
#include "platform/posix/WarmMapping.h"

#include <condition_variable>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct CKeeper {
    std::mutex mutex;
    std::condition_variable changed;
    void* pBase = nullptr;
    std::size_t nMapped = 0;
    Clock::time_point since;
    std::chrono::milliseconds idle = kWarmIdleTime;
    bool bThreadStarted = false;

    // The keeper's thread: unmaps the mapping once it has been kept for the idle time.
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (pBase == nullptr) {
                changed.wait(lock);
                continue;
            }
            const Clock::time_point due = since + idle;
            // Worked out anew after every wake-up, so a newer mapping, a changed idle time or a
            // spurious wake-up only leads to another wait.
            if (Clock::now() < due) {
                changed.wait_until(lock, due);
                continue;
            }
            munmap(pBase, nMapped);
            pBase = nullptr;
            nMapped = 0;
        }
    }
};

// Never destroyed: page buffers may be freed by other objects' destructors at the process's end,
// and the process's end unmaps what is kept.
CKeeper& Keeper()
{
    static CKeeper* pKeeper = new CKeeper;
    return *pKeeper;
}

}  // namespace

bool KeepWarmMapping(void* pBase, std::size_t nMapped)
{
    if (pBase == nullptr || nMapped < kWarmMinBytes || nMapped > kWarmMaxBytes) return false;
    CKeeper& keeper = Keeper();
    void* pOld = nullptr;
    std::size_t nOld = 0;
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        if (!keeper.bThreadStarted) {
            try {
                std::thread([&keeper] { keeper.Run(); }).detach();
            } catch (const std::system_error&) {
                // Nothing has been stored yet, so the caller still owns pBase, and a later call
                // tries to start the thread again.
                return false;
            }
            keeper.bThreadStarted = true;
        }
        pOld = keeper.pBase;
        nOld = keeper.nMapped;
        keeper.pBase = pBase;
        keeper.nMapped = nMapped;
        keeper.since = Clock::now();
    }
    keeper.changed.notify_one();
    // Unmapped after the lock is released, so other threads need not wait for it.
    if (pOld != nullptr) munmap(pOld, nOld);
    return true;
}

void* TakeWarmMapping(std::size_t nNeeded, std::size_t& nMapped)
{
    CKeeper& keeper = Keeper();
    std::lock_guard<std::mutex> lock(keeper.mutex);
    // The size test comes first so that the subtraction cannot wrap. With 32 MB kept, a request
    // for 24 MB wastes 8 MB and is served; one for 23 MB is refused and the mapping stays.
    if (keeper.pBase == nullptr || keeper.nMapped < nNeeded || keeper.nMapped - nNeeded > keeper.nMapped / 4) {
        return nullptr;
    }
    void* pBase = keeper.pBase;
    nMapped = keeper.nMapped;
    keeper.pBase = nullptr;
    keeper.nMapped = 0;
    return pBase;
}

std::size_t WarmMappingBytes()
{
    CKeeper& keeper = Keeper();
    std::lock_guard<std::mutex> lock(keeper.mutex);
    return keeper.nMapped;
}

void SetWarmMappingIdleTime(std::chrono::milliseconds idle)
{
    CKeeper& keeper = Keeper();
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        keeper.idle = idle;
    }
    keeper.changed.notify_one();
}
