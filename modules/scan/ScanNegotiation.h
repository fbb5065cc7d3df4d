#pragma once
// The application side of capability negotiation with the open source: what it offers, read with
// MSG_GET and MSG_GETCURRENT (ICAP_XRESOLUTION, ICAP_PIXELTYPE, CAP_FEEDERENABLED,
// CAP_DUPLEXENABLED, ICAP_PHYSICALWIDTH/HEIGHT) and DAT_IMAGELAYOUT, and the chosen settings set
// with MSG_SET.
#include "modules/scan/ScanSettings.h"
#include "modules/scan/Twain32.h"

// False when no source is open. What the source does not report is marked unknown.
bool ReadDeviceCapabilities(CTwain_32& session, ScanDeviceCapabilities& caps);

// Sets every setting of the choice; false with the form key of the one the source refused.
bool ApplyScanChoice(CTwain_32& session, const ScanDeviceCapabilities& caps, const ScanChoice& choice,
                     std::string& strRefusedKey);
