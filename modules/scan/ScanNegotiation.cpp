/*
 * Reads what an open source offers into a ScanDeviceCapabilities, and later sets a ScanChoice on a
 * session. The two steps are tied by those capabilities: the reading marks which settings the
 * source reported, and the setting uses the marks to decide what to set and whether a refusal ends
 * the work. Items are handled as 32 raw bits, so a FIX32 value passes through Fix when read and
 * Fix32Bits when set.
 */
#include "modules/scan/ScanNegotiation.h"

#include <algorithm>

namespace {

double Fix(TW_UINT32 nBits)
{
    return FromFix32(Fix32FromBits(nBits));
}

// A one value's item, or an enumeration's current one.
bool CurrentItem(const TwainContainer& c, TW_UINT32& nItem)
{
    // A range keeps its current value in a field of its own, not in the item list.
    if (c.ConType == TWON_RANGE) {
        nItem = c.CurrentValue;
        return true;
    }
    const std::size_t nIndex = c.ConType == TWON_ENUMERATION ? c.CurrentIndex : 0;
    // An empty list or an index past its end leaves nItem as it was, so callers must test the
    // result before they use it.
    if (nIndex >= c.items.size()) return false;
    nItem = c.items[nIndex];
    return true;
}

bool Contains(const TwainContainer& c, TW_UINT32 nItem)
{
    return std::find(c.items.begin(), c.items.end(), nItem) != c.items.end();
}

}  // namespace

bool ReadDeviceCapabilities(CTwain_32& session, ScanDeviceCapabilities& caps)
{
    caps = ScanDeviceCapabilities();
    const TW_IDENTITY& identity = session.GetSourceIdentity();
    // A name that fills the whole array may have no closing zero, so the length is bounded by the
    // array's size.
    caps.strDevice.assign(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));

    if (!session.GetTextCapability(CAP_ZAVO_FULLNAME, caps.strFullName) || caps.strFullName.empty()) {
        caps.strFullName = caps.strDevice;
    }
    session.GetTextCapability(CAP_ZAVO_SANENAME, caps.strSaneName);

    TwainContainer c;
    TW_UINT32 nItem = 0;
    // The names are already filled in here; after a false result the rest of caps stands at its
    // defaults.
    if (!session.IsSourceOpen()) {
        return false;
    }
    // The item type is checked because Fix would turn the bits of any other type into a
    // meaningless number.
    caps.bResolutionKnown =
        session.GetCapability(ICAP_XRESOLUTION, MSG_GET, c) && c.ItemType == TWTY_FIX32 && CurrentItem(c, nItem);
    caps.dResolution = caps.bResolutionKnown ? Fix(nItem) : 0;
    caps.bResolutionRange = caps.bResolutionKnown && c.ConType == TWON_RANGE;
    if (!caps.bResolutionKnown) {
        // Left to the source.
    } else if (caps.bResolutionRange) {
        caps.dMinResolution = Fix(c.MinValue);
        caps.dMaxResolution = Fix(c.MaxValue);
        caps.dResolutionStep = Fix(c.StepSize);
    } else {
        for (TW_UINT32 n : c.items) caps.resolutions.push_back(Fix(n));
    }

    caps.bPixelTypeKnown = session.GetCapability(ICAP_PIXELTYPE, MSG_GET, c) && CurrentItem(c, nItem);
    if (caps.bPixelTypeKnown) {
        caps.nPixelType = static_cast<TW_UINT16>(nItem);
        // The list always comes out in the order color, gray, black and white, whatever order the
        // source uses, and other pixel types are left out.
        for (TW_UINT16 nType : {TWPT_RGB, TWPT_GRAY, TWPT_BW}) {
            if (Contains(c, nType) || (c.ConType == TWON_ONEVALUE && nItem == nType)) caps.pixelTypes.push_back(nType);
        }
    }
    // A source without the feeder capabilities is a flatbed.
    if (session.GetCapability(CAP_FEEDERENABLED, MSG_GET, c) && CurrentItem(c, nItem)) {
        caps.bFeederEnabled = nItem != 0;
        // An enumeration of 0 and 1 offers both flatbed and feeder; a one value of 1 means a
        // feeder without a flatbed.
        caps.bFlatbed = Contains(c, 0) || (c.ConType == TWON_ONEVALUE && nItem == 0);
        caps.bFeeder = Contains(c, 1) || (c.ConType == TWON_ONEVALUE && nItem != 0);
    }
    // Must follow the feeder block, since duplex counts only where bFeeder was set.
    if (session.GetCapability(CAP_DUPLEXENABLED, MSG_GET, c)) {
        caps.bDuplex = caps.bFeeder && (Contains(c, 1) || (c.ConType == TWON_ONEVALUE && c.items[0] != 0));
    }
    if (session.GetCapability(ICAP_PHYSICALWIDTH, MSG_GETCURRENT, c) && CurrentItem(c, nItem)) {
        caps.dMaxWidthInches = Fix(nItem);
    }
    if (session.GetCapability(ICAP_PHYSICALHEIGHT, MSG_GETCURRENT, c) && CurrentItem(c, nItem)) {
        caps.dMaxHeightInches = Fix(nItem);
    }
    TW_IMAGELAYOUT layout;
    if (session.GetImageLayout(layout)) {
        // The size of the frame, not its position: from 0.5 to 8.5 inches gives 8.
        caps.dFrameWidthInches = FromFix32(layout.Frame.Right) - FromFix32(layout.Frame.Left);
        caps.dFrameHeightInches = FromFix32(layout.Frame.Bottom) - FromFix32(layout.Frame.Top);
    }
    return true;
}

bool ApplyScanChoice(CTwain_32& session, const ScanDeviceCapabilities& caps, const ScanChoice& choice,
                     std::string& strRefusedKey)
{
    // The source first: a device may offer other resolutions and modes for its feeder.
    if (caps.bFeeder && !session.SetCapability(CAP_FEEDERENABLED, TWTY_BOOL, choice.bFeeder ? 1 : 0)) {
        strRefusedKey = "source";
        return false;
    }
    if (caps.bDuplex && !session.SetCapability(CAP_DUPLEXENABLED, TWTY_BOOL, choice.bDuplex ? 1 : 0)) {
        strRefusedKey = "duplex";
        return false;
    }
    // A setting the source does not report that it refuses is left to it as well. The mode it
    // has already is not set again: Wine's SANE source refuses any setting of it, even to the
    // one it has.
    const bool bPixelTypeSet = caps.bPixelTypeKnown && caps.nPixelType == choice.nPixelType;
    // The order of the conditions matters: an unreported mode is still tried, and only afterwards
    // does bPixelTypeKnown decide whether the refusal counts.
    if (choice.bSetPixelType && !bPixelTypeSet &&
        !session.SetCapability(ICAP_PIXELTYPE, TWTY_UINT16, choice.nPixelType) && caps.bPixelTypeKnown) {
        strRefusedKey = "colorMode";
        return false;
    }
    const TW_UINT32 nResolution = Fix32Bits(ToFix32(choice.dResolution));
    if (choice.bSetResolution &&
        !(session.SetCapability(ICAP_XRESOLUTION, TWTY_FIX32, nResolution) &&
          session.SetCapability(ICAP_YRESOLUTION, TWTY_FIX32, nResolution)) &&
        caps.bResolutionKnown) {
        strRefusedKey = "resolution";
        return false;
    }
    // The frame last: a device may measure it at the resolution chosen.
    if (choice.bFrame) {
        TW_IMAGELAYOUT layout{};
        layout.Frame.Left = ToFix32(choice.dFrameLeft);
        layout.Frame.Top = ToFix32(choice.dFrameTop);
        layout.Frame.Right = ToFix32(choice.dFrameRight);
        layout.Frame.Bottom = ToFix32(choice.dFrameBottom);
        if (!session.SetImageLayout(layout)) {
            // The key is that of the argument the frame came from, area or paperSize, so the error
            // points at the right form field.
            strRefusedKey = choice.strFrameKey;
            return false;
        }
    }
    return true;
}
