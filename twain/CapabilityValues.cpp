/*
 * Turns a source's capabilities into the containers an application reads, and checks a value sent
 * back before it changes one field of the settings. DescribeCapability and ChangeSetting switch
 * over the same capabilities, so what the first lists the second should accept. Both resolution
 * capabilities share dResolution: setting one direction changes the other too. Fractional numbers
 * travel as the raw bits of a FIX32, which is why resolutions coming in are compared with a slack
 * instead of exactly. In both functions a refusal goes through Fail before out or settings is
 * written, so a false return leaves them as they were.
 */
#include "twain/CapabilityValues.h"

#include <algorithm>
#include <cmath>

namespace {

TW_UINT32 FixBits(double dValue)
{
    return Fix32Bits(ToFix32(dValue));
}

double FixValue(TW_UINT32 nBits)
{
    return FromFix32(Fix32FromBits(nBits));
}

// A resolution is offered when it is one of the list, or in the range on one of its steps.
bool OffersResolution(const SourceCapabilities& caps, double dValue)
{
    constexpr double kSlack = 1.0 / 256;  // what FIX32 rounding and text conversions leave
    if (caps.bResolutionRange) {
        if (dValue < caps.dMinResolution - kSlack || dValue > caps.dMaxResolution + kSlack) {
            return false;
        }
        // Without a step, any value between the limits is taken. Returning here also keeps a zero
        // step out of the division below.
        if (caps.dResolutionStep <= 0) {
            return true;
        }
        // The distance to the nearest step is turned back into dots per inch before it meets the
        // slack. With a least value of 50 and a step of 25, 150 gives 4 steps and passes; 160
        // gives 4.4, which is 10 dpi off, and is refused.
        const double dSteps = (dValue - caps.dMinResolution) / caps.dResolutionStep;
        return std::fabs(dSteps - std::round(dSteps)) * caps.dResolutionStep <= kSlack;
    }
    return std::any_of(caps.resolutions.begin(), caps.resolutions.end(),
                       [&](double d) { return std::fabs(d - dValue) <= kSlack; });
}

// Current and default become positions in the list, found by exact equality, so a caller must
// convert them the same way as the items. A value that is not listed, or an empty list, gives
// index 0.
TwainContainer Enumeration(TW_UINT16 nItemType, std::vector<TW_UINT32> items, TW_UINT32 nCurrent, TW_UINT32 nDefault)
{
    TwainContainer c;
    c.ConType = TWON_ENUMERATION;
    c.ItemType = nItemType;
    c.items = std::move(items);
    // Searches c.items because the parameter has already been moved from.
    auto index = [&](TW_UINT32 n) {
        auto it = std::find(c.items.begin(), c.items.end(), n);
        return static_cast<TW_UINT32>(it == c.items.end() ? 0 : it - c.items.begin());
    };
    c.CurrentIndex = index(nCurrent);
    c.DefaultIndex = index(nDefault);
    return c;
}

// The booleans a switch can take: off when the other way is there, on when this one is.
std::vector<TW_UINT32> SwitchValues(bool bOff, bool bOn)
{
    // An index is not the switch's value: a source with only a feeder lists just 1, so its current
    // value 1 has index 0.
    std::vector<TW_UINT32> values;
    if (bOff) values.push_back(0);
    if (bOn) values.push_back(1);
    return values;
}

bool Fail(TW_UINT16& twCondition, TW_UINT16 nCondition)
{
    twCondition = nCondition;
    return false;
}

}  // namespace

bool FrameFits(const SourceFrame& frame, const SourceCapabilities& caps)
{
    // The slack applies to the right and bottom edges only. On a page 8.5 inches wide a right edge
    // of 8.503 fits and 8.51 does not, while a left edge just below 0 is refused.
    constexpr double kSlack = 1.0 / 256;
    return frame.dLeft >= 0 && frame.dTop >= 0 && frame.dRight > frame.dLeft && frame.dBottom > frame.dTop &&
           frame.dRight <= caps.dPhysicalWidth + kSlack && frame.dBottom <= caps.dPhysicalHeight + kSlack;
}

bool IsSettingCapability(TW_UINT16 nCap)
{
    switch (nCap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
    case ICAP_PIXELTYPE:
    case CAP_FEEDERENABLED:
    case CAP_DUPLEXENABLED:
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT: return true;
    default: return false;
    }
}

bool DescribeCapability(TW_UINT16 nCap, TW_UINT16 MSG, const SourceCapabilities& caps, TwainContainer& out,
                        TW_UINT16& twCondition)
{
    if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) {
        return Fail(twCondition, TWCC_CAPBADOPERATION);
    }
    // Matters only for the one value answers; the MSG_GET branches read current and defaults
    // themselves.
    const SourceSettings& chosen = MSG == MSG_GETDEFAULT ? caps.defaults : caps.current;
    switch (nCap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        if (MSG != MSG_GET) {
            out = TwainContainer::OneValue(TWTY_FIX32, FixBits(chosen.dResolution));
        } else if (caps.bResolutionRange) {
            out = TwainContainer();
            out.ConType = TWON_RANGE;
            out.ItemType = TWTY_FIX32;
            out.MinValue = FixBits(caps.dMinResolution);
            out.MaxValue = FixBits(caps.dMaxResolution);
            out.StepSize = FixBits(caps.dResolutionStep);
            out.DefaultValue = FixBits(caps.defaults.dResolution);
            out.CurrentValue = FixBits(caps.current.dResolution);
        } else {
            std::vector<TW_UINT32> items;
            for (double d : caps.resolutions) items.push_back(FixBits(d));
            out = Enumeration(TWTY_FIX32, std::move(items), FixBits(caps.current.dResolution),
                              FixBits(caps.defaults.dResolution));
        }
        return true;
    case ICAP_PIXELTYPE:
        if (MSG != MSG_GET) {
            out = TwainContainer::OneValue(TWTY_UINT16, chosen.nPixelType);
        } else {
            std::vector<TW_UINT32> items(caps.pixelTypes.begin(), caps.pixelTypes.end());
            out = Enumeration(TWTY_UINT16, std::move(items), caps.current.nPixelType, caps.defaults.nPixelType);
        }
        return true;
    case CAP_FEEDERENABLED:
        out = MSG != MSG_GET ? TwainContainer::OneValue(TWTY_BOOL, chosen.bFeeder ? 1 : 0)
                             : Enumeration(TWTY_BOOL, SwitchValues(caps.bFlatbed, caps.bFeeder), caps.current.bFeeder,
                                           caps.defaults.bFeeder);
        return true;
    case CAP_DUPLEXENABLED:
        out = MSG != MSG_GET ? TwainContainer::OneValue(TWTY_BOOL, chosen.bDuplex ? 1 : 0)
                             : Enumeration(TWTY_BOOL, SwitchValues(true, caps.bDuplex), caps.current.bDuplex,
                                           caps.defaults.bDuplex);
        return true;
    // The physical sizes have no separate current or default, so all three messages get the same
    // one value.
    case ICAP_PHYSICALWIDTH: out = TwainContainer::OneValue(TWTY_FIX32, FixBits(caps.dPhysicalWidth)); return true;
    case ICAP_PHYSICALHEIGHT: out = TwainContainer::OneValue(TWTY_FIX32, FixBits(caps.dPhysicalHeight)); return true;
    default: return Fail(twCondition, TWCC_CAPUNSUPPORTED);
    }
}

bool ChangeSetting(TW_UINT16 nCap, TW_UINT16 MSG, const TwainContainer& value, const SourceCapabilities& caps,
                   SourceSettings& settings, TW_UINT16& twCondition)
{
    // Tested before the message, so a MSG_RESET of these is refused like a MSG_SET.
    if (nCap == ICAP_PHYSICALWIDTH || nCap == ICAP_PHYSICALHEIGHT) {
        return Fail(twCondition, TWCC_CAPBADOPERATION);  // what the device measures
    }
    // A reset returns before value is looked at, so its container may be empty.
    if (MSG == MSG_RESET) {
        switch (nCap) {
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: settings.dResolution = caps.defaults.dResolution; return true;
        case ICAP_PIXELTYPE: settings.nPixelType = caps.defaults.nPixelType; return true;
        case CAP_FEEDERENABLED: settings.bFeeder = caps.defaults.bFeeder; return true;
        case CAP_DUPLEXENABLED: settings.bDuplex = caps.defaults.bDuplex; return true;
        default: return Fail(twCondition, TWCC_CAPUNSUPPORTED);
        }
    }
    if (MSG != MSG_SET) {
        return Fail(twCondition, TWCC_CAPBADOPERATION);
    }
    // The size check is also what makes front() below valid.
    if (value.ConType != TWON_ONEVALUE || value.items.size() != 1) {
        return Fail(twCondition, TWCC_BADVALUE);
    }
    const TW_UINT32 nItem = value.items.front();
    switch (nCap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        if (value.ItemType != TWTY_FIX32 || !OffersResolution(caps, FixValue(nItem))) {
            return Fail(twCondition, TWCC_BADVALUE);
        }
        // Snapped to the offered value, so a list's 150 stays 150 after FIX32's rounding.
        double dValue = FixValue(nItem);
        for (double d : caps.resolutions) {
            if (std::fabs(d - dValue) <= 1.0 / 256) dValue = d;
        }
        // In a range the value is rounded to the nearest 1/256 to drop conversion residue: 100.001
        // becomes 25600.256, then 25600, then 100. A list value was already replaced by the listed
        // one above.
        settings.dResolution = caps.bResolutionRange ? std::round(dValue * 256) / 256 : dValue;
        return true;
    }
    case ICAP_PIXELTYPE:
        // Only the low 16 bits of the item count, here and in what is stored.
        if ((value.ItemType != TWTY_UINT16 && value.ItemType != TWTY_INT16) ||
            std::find(caps.pixelTypes.begin(), caps.pixelTypes.end(), static_cast<TW_UINT16>(nItem)) ==
                caps.pixelTypes.end()) {
            return Fail(twCondition, TWCC_BADVALUE);
        }
        settings.nPixelType = static_cast<TW_UINT16>(nItem);
        return true;
    case CAP_FEEDERENABLED:
    case CAP_DUPLEXENABLED: {
        const bool bOn = nItem != 0;
        // Mirrors the lists SwitchValues builds: feeder off needs a flatbed, feeder on needs a
        // feeder, duplex off is always offered and duplex on needs caps.bDuplex.
        const bool bOffered = nCap == CAP_FEEDERENABLED ? (bOn ? caps.bFeeder : caps.bFlatbed) : (!bOn || caps.bDuplex);
        if (value.ItemType != TWTY_BOOL || !bOffered) {
            return Fail(twCondition, TWCC_BADVALUE);
        }
        (nCap == CAP_FEEDERENABLED ? settings.bFeeder : settings.bDuplex) = bOn;
        return true;
    }
    default: return Fail(twCondition, TWCC_CAPUNSUPPORTED);
    }
}
