#pragma once
// The manager has no log of its own: its notes, and its sources', go to the application's log
// through the Log of the application's binding, or to standard error when it gives none.
#include "twain/TwainTypes.h"

#include <string>

void WriteManagerNote(TW_LOGPROC pfnLog, const std::string& strText);
