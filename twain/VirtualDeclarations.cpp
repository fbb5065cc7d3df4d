/*
 * Gathers INI values by section, then checks them and builds one scanner per section. OnValue only
 * stores text; numbers, lists and names are judged later, when AddSources has BuildConfig and then
 * ReadOffer turn a section into a config. A missing key leaves the config's default, while a bad
 * value fills strError and drops that one source, not its neighbours. ApplyDefault looks through
 * the finished catalog, so it must run after AddSources.
 */
#include "twain/VirtualDeclarations.h"

#include "twain/VirtualScanner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kVirtualPrefix = "Virtual:";

struct VirtualSection {
    std::string strName;
    std::map<std::string, std::string> values;  // keys in lower case
};

// Folds A to Z alone, so the locale plays no part and the bytes of UTF-8 characters pass
// unchanged.
std::string LowerAscii(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return LowerAscii(a) == LowerAscii(b);
}

struct FailureName {
    const char* pszName;
    VirtualFailure eFail;
};
constexpr FailureName kFailures[] = {
    {"none", VirtualFailure::None},         {"open", VirtualFailure::Open},     {"enable", VirtualFailure::Enable},
    {"transfer", VirtualFailure::Transfer}, {"cancel", VirtualFailure::Cancel}, {"noimage", VirtualFailure::NoImage},
    {"close", VirtualFailure::Close},
};

// Writes nValue only when the whole text is a number from nMin to nMax, both included, so what the
// caller put there beforehand serves as the default.
bool ReadInt(const VirtualSection& s, const char* pszKey, int nMin, int nMax, int& nValue, std::string& strError)
{
    auto it = s.values.find(LowerAscii(pszKey));
    if (it == s.values.end()) {
        return true;  // the default stays
    }
    const char* psz = it->second.c_str();
    char* pEnd = nullptr;
    // strtol reports overflow through errno but never clears it, so an old error would make a good
    // number fail.
    errno = 0;
    long n = std::strtol(psz, &pEnd, 10);
    // Refuses text without a number (pEnd has not moved), leftovers such as the "dpi" of "300dpi",
    // and values out of range. The range is tested on the long, so the cast to int below cannot
    // change the value.
    if (pEnd == psz || *pEnd != '\0' || errno != 0 || n < nMin || n > nMax) {
        strError = "[Virtual:" + s.strName + "] " + pszKey + "=" + it->second + " is not a number from " +
                   std::to_string(nMin) + " to " + std::to_string(nMax);
        return false;
    }
    nValue = static_cast<int>(n);
    return true;
}

// Returns false for a missing key only. A key with an empty value yields one empty item, which
// ReadOffer then refuses as a bad value.
bool ReadList(const VirtualSection& s, const char* pszKey, std::vector<std::string>& items)
{
    auto it = s.values.find(LowerAscii(pszKey));
    if (it == s.values.end()) {
        return false;
    }
    std::string strItem;
    // The added comma closes the last item too: "75, 300" becomes "75" and "300", with the blanks
    // around each trimmed.
    for (char c : it->second + ",") {
        if (c == ',') {
            std::size_t b = strItem.find_first_not_of(" \t"), e = strItem.find_last_not_of(" \t");
            items.push_back(b == std::string::npos ? std::string() : strItem.substr(b, e - b + 1));
            strItem.clear();
        } else {
            strItem += c;
        }
    }
    return true;
}

struct ModeName {
    const char* pszName;
    TW_UINT16 nPixelType;
};
constexpr ModeName kModes[] = {
    {"color", TWPT_RGB}, {"colour", TWPT_RGB}, {"gray", TWPT_GRAY},
    {"grey", TWPT_GRAY}, {"bw", TWPT_BW},      {"palette", TWPT_PALETTE},
};

// Resolutions, Modes, Flatbed, Feeder, Duplex and JamAfter: what the scanner offers.
bool ReadOffer(const VirtualSection& s, VirtualScannerConfig& config, std::string& strError)
{
    const std::string strWhere = "[Virtual:" + s.strName + "] ";
    std::vector<std::string> items;
    if (ReadList(s, "Resolutions", items)) {
        for (const std::string& strItem : items) {
            // Wraps the item in a section of its own, so ReadInt can check it and name the right
            // scanner in its error. The key is in lower case because ReadInt looks it up that way.
            VirtualSection one{s.strName, {{"resolutions", strItem}}};
            int nDpi = 0;
            if (!ReadInt(one, "Resolutions", 1, 4800, nDpi, strError)) {
                return false;
            }
            config.resolutions.push_back(nDpi);
        }
    }
    items.clear();
    if (ReadList(s, "Modes", items)) {
        for (const std::string& strItem : items) {
            const ModeName* pMode = nullptr;
            for (const ModeName& m : kModes) {
                if (EqualNoCase(m.pszName, strItem)) pMode = &m;
            }
            if (pMode == nullptr) {
                strError = strWhere + "Modes: " + strItem + " is not one of color, gray, bw, palette";
                return false;
            }
            config.pixelTypes.push_back(pMode->nPixelType);
        }
    }
    items.clear();
    if (ReadList(s, "Unreported", items)) {
        for (const std::string& strItem : items) {
            if (EqualNoCase(strItem, "resolution")) {
                // One word covers both axes, so neither can be left unreported alone.
                config.unreported.insert(config.unreported.end(), {ICAP_XRESOLUTION, ICAP_YRESOLUTION});
            } else if (EqualNoCase(strItem, "mode")) {
                config.unreported.push_back(ICAP_PIXELTYPE);
            } else {
                strError = strWhere + "Unreported: " + strItem + " is not one of resolution, mode";
                return false;
            }
        }
    }
    // These repeat the config's defaults, because they are copied into it below even when the keys
    // are absent.
    int nFlatbed = 1, nDuplex = 0;
    if (!ReadInt(s, "Flatbed", 0, 1, nFlatbed, strError) ||
        !ReadInt(s, "Feeder", 0, 100, config.nFeederSheets, strError) ||
        !ReadInt(s, "Duplex", 0, 1, nDuplex, strError) ||
        !ReadInt(s, "JamAfter", 0, 1000, config.nJamAfter, strError)) {
        return false;
    }
    config.bFlatbed = nFlatbed == 1;
    config.bDuplex = nDuplex == 1;
    // Without sheets the flatbed is the only place for a page, and duplex and jams concern the
    // feeder alone. Feeder=0 with Duplex=1 is refused; Feeder=10 with Flatbed=0 passes.
    if (config.nFeederSheets == 0 && (!config.bFlatbed || config.bDuplex || config.nJamAfter > 0)) {
        strError = strWhere + "Flatbed=0, Duplex and JamAfter need a feeder (Feeder=sheets)";
        return false;
    }
    return true;
}
// Stops at the first bad value, so strError tells of one problem per section. On false the config
// may be partly filled and must not be used.
bool BuildConfig(const VirtualSection& s, VirtualScannerConfig& config, std::string& strError)
{
    config.strName = s.strName;
    if (config.strName.empty()) {
        strError = "[Virtual:] has no product name";
        return false;
    }
    if (!ReadInt(s, "Width", 1, 10000, config.nWidth, strError) ||
        !ReadInt(s, "Height", 1, 10000, config.nHeight, strError) ||
        !ReadInt(s, "BitsPerPixel", 1, 24, config.nBitsPerPixel, strError) ||
        !ReadInt(s, "Pages", 1, 100, config.nPages, strError) ||
        !ReadInt(s, "Resolution", 1, 4800, config.nDotsPerInch, strError) ||
        !ReadInt(s, "PageDelay", 0, 60000, config.nPageDelayMs, strError)) {
        return false;
    }
    // The range check above lets through everything from 1 to 24, so a depth such as 16 is caught
    // here.
    if (config.nBitsPerPixel != 1 && config.nBitsPerPixel != 4 && config.nBitsPerPixel != 8 &&
        config.nBitsPerPixel != 24) {
        strError = "[Virtual:" + s.strName + "] BitsPerPixel must be 1, 4, 8 or 24";
        return false;
    }
    int nRefuse = 0, nEndless = 0;
    if (!ReadInt(s, "RefuseAnyCount", 0, 1, nRefuse, strError) || !ReadInt(s, "Endless", 0, 1, nEndless, strError)) {
        return false;
    }
    config.bRefuseAnyCount = nRefuse == 1;
    config.bEndless = nEndless == 1;
    // Looked up in lower case, the form in which OnValue stores keys.
    auto it = s.values.find("fail");
    if (it != s.values.end()) {
        bool bKnown = false;
        for (const FailureName& f : kFailures) {
            if (EqualNoCase(f.pszName, it->second)) {
                config.eFail = f.eFail;
                bKnown = true;
            }
        }
        if (!bKnown) {
            strError = "[Virtual:" + s.strName + "] Fail=" + it->second +
                       " is not one of none, open, enable, transfer, cancel, noimage, close";
            return false;
        }
    }
    return ReadOffer(s, config, strError);
}

}  // namespace

void CVirtualDeclarations::OnValue(const std::string& strSection, const std::string& strKey,
                                   const std::string& strValue)
{
    if (EqualNoCase(strSection, "Sources")) {
        if (EqualNoCase(strKey, "Default")) {
            m_strDefault = strValue;
        }
        return;
    }
    const std::size_t nPrefix = std::strlen(kVirtualPrefix);
    // The prefix is compared without regard to case, but the name behind it is kept exactly:
    // [virtual:A] and [Virtual:A] are one scanner, [Virtual:a] is another.
    if (strSection.size() < nPrefix || !EqualNoCase(strSection.substr(0, nPrefix), kVirtualPrefix)) {
        return;
    }
    const std::string strName = strSection.substr(nPrefix);
    Section* pSection = nullptr;
    for (Section& s : m_virtuals) {
        if (s.strName == strName) {
            pSection = &s;
        }
    }
    // A section that appears again continues the first one, keeping its place in the order; a
    // repeated key replaces the earlier value.
    if (pSection == nullptr) {
        m_virtuals.push_back(Section{strName, {}});
        pSection = &m_virtuals.back();
    }
    // A call with an empty key has still created the section above, which is enough to declare a
    // scanner made of defaults.
    if (!strKey.empty()) {
        pSection->values[LowerAscii(strKey)] = strValue;
    }
}

void CVirtualDeclarations::AddSources(const std::string& strConfigPath, SourceCatalog& catalog) const
{
    for (const Section& s : m_virtuals) {
        // A fresh config for each section, so no value carries over from the scanner before.
        VirtualScannerConfig config;
        std::string strError;
        if (!BuildConfig(VirtualSection{s.strName, s.values}, config, strError)) {
            catalog.errors.push_back(strConfigPath + ": " + strError + "; source left out");
            continue;
        }
        catalog.sources.push_back(std::make_unique<CVirtualScanner>(config));
    }
}

void CVirtualDeclarations::ApplyDefault(const std::string& strConfigPath, SourceCatalog& catalog) const
{
    if (m_strDefault.empty()) {
        return;
    }
    for (std::size_t i = 0; i < catalog.sources.size(); ++i) {
        // The name must match exactly, case included, and the first match wins. Without a match
        // nDefault stays as it was.
        if (catalog.sources[i]->GetProductName() == m_strDefault) {
            catalog.nDefault = i;
            return;
        }
    }
    catalog.errors.push_back(strConfigPath + ": [Sources] Default=" + m_strDefault +
                             " names no source; the first one is the default");
}
