#include "platform/UsableCpus.h"

#include "platform/win32/Win32.h"

#include <bitset>
#include <thread>

unsigned UsableCpuCount()
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
    }
    // A process spread over several processor groups has no single mask: the machine's count.
    const unsigned nMachine = std::thread::hardware_concurrency();
    return nMachine > 0 ? nMachine : 1;
}
