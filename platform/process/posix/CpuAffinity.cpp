/*
 * Pins the calling thread to its current CPU; a number cpu_set_t cannot hold returns false.
 */
#include "platform/process/posix/CpuAffinity.h"

#include <sched.h>

bool KeepThreadOnItsCpu()
{
    const int nCpu = sched_getcpu();
    if (nCpu < 0 || nCpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(nCpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}
