#pragma once
// The source side of capability negotiation: what ICAP_XRESOLUTION, ICAP_YRESOLUTION,
// ICAP_PIXELTYPE, CAP_FEEDERENABLED, CAP_DUPLEXENABLED and ICAP_PHYSICALWIDTH/HEIGHT answer for a
// source's capabilities, and what a MSG_SET or MSG_RESET makes of its settings. The manager's
// COpenSource moves the containers; every data source gets the same checks.
#include "twain/DataSource.h"
#include "twain/TwainContainer.h"

// Whether the capability is one of those above.
bool IsSettingCapability(TW_UINT16 nCap);

// The container for MSG_GET (what is offered, with current and default), MSG_GETCURRENT or
// MSG_GETDEFAULT (a one value). False with twCondition for an unknown capability or message.
bool DescribeCapability(TW_UINT16 nCap, TW_UINT16 MSG, const SourceCapabilities& caps, TwainContainer& out,
                        TW_UINT16& twCondition);

// Whether a frame lies on the page the source offers (FIX32's rounding allowed), left of its
// right and above its bottom edge.
bool FrameFits(const SourceFrame& frame, const SourceCapabilities& caps);

// settings changed by a MSG_SET of value (a one value; an enumeration or range is refused), after
// checking it against what is offered; or by MSG_RESET (the default). False with twCondition:
// TWCC_BADVALUE for a value not offered, TWCC_CAPBADOPERATION for a capability that cannot be set.
bool ChangeSetting(TW_UINT16 nCap, TW_UINT16 MSG, const TwainContainer& value, const SourceCapabilities& caps,
                   SourceSettings& settings, TW_UINT16& twCondition);
