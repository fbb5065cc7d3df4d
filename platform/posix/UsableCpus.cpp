#include "platform/UsableCpus.h"

#include <sched.h>
#include <thread>

unsigned UsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int nCount = CPU_COUNT(&set);
        if (nCount > 0) {
            return static_cast<unsigned>(nCount);
        }
    }
    // A mask that cannot be read (more CPUs than the set holds) leaves the machine's count.
    const unsigned nMachine = std::thread::hardware_concurrency();
    return nMachine > 0 ? nMachine : 1;
}
