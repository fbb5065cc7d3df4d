#pragma once
// A SANE device's options as TWAIN capabilities, and settings back as options: resolution
// (ICAP_XRESOLUTION: its range or list), mode (ICAP_PIXELTYPE; grey at depth 1 stands for black and
// white where the device has no line-art mode), source (CAP_FEEDERENABLED and CAP_DUPLEXENABLED by
// its values' names: "ADF", "Feeder", "Duplex" ...), and tl-x/tl-y/br-x/br-y in millimetres
// (ICAP_PHYSICALWIDTH/HEIGHT from their ranges, the scanned area from their values).
#include "twain/DataSource.h"
#include "twain/sane/posix/SaneHelperClient.h"
#include "twain/sane/posix/SaneOptionInfo.h"

#include <string>
#include <vector>

// The options the source asks the helper about.
const std::vector<std::string>& SaneCapabilityOptions();

// What the options offer and are set to; the defaults are left as caps had them. False when the
// device has no resolution or mode to report.
bool MapSaneCapabilities(const std::vector<SaneOptionInfo>& options, SourceCapabilities& caps);

// The options to set for settings that MapSaneCapabilities offered, in the order a device takes
// them (source, mode, depth, resolution, then the frame's tl-x, tl-y, br-x, br-y in millimetres
// when settings has one); only those that differ from the current values.
SaneOptionList SaneOptionsForSettings(const std::vector<SaneOptionInfo>& options, const SourceSettings& settings);
