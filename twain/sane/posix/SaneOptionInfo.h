#pragma once
// What the helper tells about a device's options (the Options message): for each option asked
// for, whether it can be set now, its unit, its value as text and what it may take. Numbers travel
// as text ("%g" of SANE's fixed or integer words), so both sides need no fixed-point rules.
#include "twain/sane/posix/SaneProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

enum class SaneConstraint : std::int32_t {
    None = 0,
    Range = 1,  // values: least, most, step (0: any)
    List = 2,  // values: the values allowed
};

struct SaneOptionInfo {
    std::string strName;
    bool bFound = false;  // the device has this option
    bool bSettable = false;  // active and settable by software
    std::int32_t nUnit = 0;  // SANE_Unit: 3 millimetres, 4 dots per inch
    std::string strValue;
    SaneConstraint eConstraint = SaneConstraint::None;
    std::vector<std::string> values;
};

std::vector<std::uint8_t> EncodeOptionInfos(const std::vector<SaneOptionInfo>& options);
bool DecodeOptionInfos(CSaneMessageReader& reader, std::vector<SaneOptionInfo>& options);
// The option of that name, or null.
const SaneOptionInfo* FindOptionInfo(const std::vector<SaneOptionInfo>& options, const std::string& strName);
