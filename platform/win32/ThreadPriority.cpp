/*
 * Sets the priority of the calling thread, so each thread applies its own.
 */
#include "platform/ThreadPriority.h"

#include "platform/win32/Win32.h"

void ApplyThreadPriority(int nPriority)
{
    ::SetThreadPriority(::GetCurrentThread(), nPriority);
}
