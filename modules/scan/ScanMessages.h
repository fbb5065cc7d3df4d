#pragma once
// What a page's user reads when a scan fails: words, never a driver's status number (that goes
// to the log).
#include "twain/TwainTypes.h"

#include <string>

// The words for the condition a transfer failed with (DAT_STATUS after DAT_IMAGENATIVEXFER).
std::string TransferFailureWords(TW_UINT16 twCondition);
