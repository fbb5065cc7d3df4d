#pragma once
// Filling a TW_IDENTITY: the application's and every source's are made the same way.
#include "twain/TwainTypes.h"

#include <algorithm>
#include <cstring>
#include <string>

// Copies text into a fixed TWAIN string field, cut to fit and always NUL-terminated.
inline void CopyTwainString(TW_STR32& field, const std::string& strText)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, strText.data(), std::min(strText.size(), sizeof(field) - 1));
}

struct TwainIdentityText {
    TW_UINT16 nMajor;
    TW_UINT16 nMinor;
    std::string strVersionInfo;
    TW_UINT16 nProtocolMinor;  // protocol 1.x
    std::string strManufacturer;
    std::string strProductFamily;
    std::string strProductName;
};

// Id 0 (the manager assigns it), US English, image and control groups.
inline void FillTwainIdentity(TW_IDENTITY& identity, const TwainIdentityText& text)
{
    std::memset(&identity, 0, sizeof(identity));
    identity.Version.MajorNum = text.nMajor;
    identity.Version.MinorNum = text.nMinor;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyTwainString(identity.Version.Info, text.strVersionInfo);
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = text.nProtocolMinor;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyTwainString(identity.Manufacturer, text.strManufacturer);
    CopyTwainString(identity.ProductFamily, text.strProductFamily);
    CopyTwainString(identity.ProductName, text.strProductName);
}
