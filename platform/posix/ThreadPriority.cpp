#include "platform/ThreadPriority.h"

void ApplyThreadPriority(int nPriority)
{
    (void)nPriority;  // ordinary Linux threads have no priority to raise or lower
}
