#include "platform/process/Console.h"

bool AttachParentConsole()
{
    return false;  // a Linux program keeps the standard streams it was started with
}
