#pragma once
// The SANE part of the manager's source list. Settings in zavo-twain.ini:
//
//   [Sources]
//   Sane=on                    ; on (the default) or off: whether SANE devices are offered
//   [Sane]
//   WatchdogSeconds=60         ; longest silence of a working SANE driver, 0.1 to 3600
//   OpenWatchdogSeconds=10     ; longest silence before a device moves: opening it, reading or
//                              ; setting its options (at most the above)
//   ListingReuseSeconds=30     ; a device listing is reused this long, 0 to 3600 (see below)
//   TestHang=start             ; tests only: the first helper of each source (and the listing's)
//                              ; stops answering at list, open, describe or start, as a hanging
//                              ; driver would
//   [Sane:DEVICE]              ; SANE options set whenever device DEVICE (e.g. test:0) is opened,
//   source=ADF                 ; under SANE's option names (scanimage -A lists them); the section
//   resolution=300             ; name holds at most 50 characters
//
// Each SANE device is one source, listed before the virtual scanners in the order of the SANE
// device names. Its product name is the device's vendor and model; when two devices would read
// the same within TWAIN's 33 characters, the SANE device name (its end, when long) follows in
// brackets (twain/UniqueSourceNames.h). The default source is the device that SANE_DEFAULT_DEVICE names, else the first
// one (unless [Sources] Default= names a source).
#include "twain/SourceCatalog.h"
#include "twain/sane/posix/SaneHelperClient.h"

#include <map>
#include <string>
#include <vector>

struct SaneSettings {
    bool bEnabled = true;
    int nListingReuseMs = 30000;
    SaneHelperSettings helper;
    std::map<std::string, SaneOptionList> deviceOptions;  // by SANE device name
};

SaneSettings ReadSaneSettings(const std::string& strConfigPath, std::vector<std::string>& errors);

// "VENDOR MODEL", or the SANE device name when the device names neither.
std::string SaneFullName(const SaneDeviceEntry& device);
// The product names of the devices, in their order.
std::vector<std::string> MakeSaneProductNames(const std::vector<SaneDeviceEntry>& devices);
// The index of the device named strDefaultDevice, else 0.
std::size_t FindSaneDefaultDevice(const std::vector<SaneDeviceEntry>& devices, const std::string& strDefaultDevice);

// Lists the SANE devices through a short-lived helper (a listing with the same SANE_CONFIG_DIR
// made within ListingReuseSeconds is reused: a scanner plugged in or removed shows once that time
// has passed) and appends one source for each; a helper is started ahead for the first opening
// of one, for at most that time as well (twain/sane/posix/SaneSpareHelper.h). Returns
// the catalog index of the default SANE device, or the catalog's size before the call when
// there is none. Failures go to the catalog's errors.
std::size_t AddSaneSources(const std::string& strConfigPath, SourceCatalog& catalog);
