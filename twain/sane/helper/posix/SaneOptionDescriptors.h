#pragma once
// The helper's reading of SANE option descriptors into the Options message's form.
#include "twain/sane/posix/SaneOptionInfo.h"

#include <string>
#include <vector>

// One entry per name, in order; a name the device lacks comes back with bFound false.
// hDevice is a SANE_Handle.
std::vector<SaneOptionInfo> DescribeSaneOptions(void* hDevice, const std::vector<std::string>& names);
