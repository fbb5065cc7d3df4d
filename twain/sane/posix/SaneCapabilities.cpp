/*
 * Translates between a SANE device's options, held as text, and TWAIN's capabilities and settings.
 * Mode and source values are classified by words in their names, and the same classifiers serve
 * both directions, so a pixel type or feeder offered by MapSaneCapabilities leads
 * SaneOptionsForSettings back to a matching value. Lengths are millimetres on the SANE side and
 * inches on the TWAIN side. Nothing here talks to the device or keeps state between calls.
 */
#include "twain/sane/posix/SaneCapabilities.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr std::int32_t kUnitMillimetre = 3;

// Finds the word anywhere, whatever its case. Adding n to i, rather than subtracting it from the
// size, keeps the unsigned arithmetic from wrapping when the text is shorter than the word.
bool Contains(const std::string& strText, const char* pszWord)
{
    const std::size_t n = std::char_traits<char>::length(pszWord);
    for (std::size_t i = 0; i + n <= strText.size(); ++i) {
        if (EqualsNoCase(std::string_view(strText).substr(i, n), pszWord)) return true;
    }
    return false;
}

// A duplex source counts as a feeder even when its name says nothing else, so "Duplex" is a feeder
// and "Flatbed" is not.
bool IsFeederSource(const std::string& strValue)
{
    for (const char* pszWord : {"adf", "feeder", "automatic document", "duplex"}) {
        if (Contains(strValue, pszWord)) return true;
    }
    return false;
}

bool IsDuplexSource(const std::string& strValue)
{
    return Contains(strValue, "duplex");
}

// The pixel type a mode's name stands for; TWPT_PALETTE for none of the three.
TW_UINT16 ModePixelType(const std::string& strMode)
{
    // "Color" must be the whole name, while the other words may stand anywhere in it. Grey is
    // tested before the black and white words, so a name with both, such as "Monochrome Gray", is
    // grey.
    if (EqualsNoCase(strMode.c_str(), "color") || EqualsNoCase(strMode.c_str(), "colour") || Contains(strMode, "rgb")) {
        return TWPT_RGB;
    }
    if (Contains(strMode, "gray") || Contains(strMode, "grey")) return TWPT_GRAY;
    for (const char* pszWord : {"lineart", "binary", "black", "halftone", "monochrome", "mono"}) {
        if (Contains(strMode, pszWord)) return TWPT_BW;
    }
    return TWPT_PALETTE;
}

// Text that does not start with a number, an empty value included, gives 0.
double Number(const std::string& strText)
{
    return std::strtod(strText.c_str(), nullptr);
}

// The same "%g" form as the helper's values, so 300.0 becomes "300" and equals the device's own
// text for it.
std::string Text(double dValue)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "%g", dValue);
    return sz;
}

bool HasValue(const SaneOptionInfo* pOption, const std::string& strValue)
{
    return pOption != nullptr &&
           std::find(pOption->values.begin(), pOption->values.end(), strValue) != pOption->values.end();
}

// The first value of the mode option for the pixel type.
std::string ModeFor(const SaneOptionInfo& mode, TW_UINT16 nPixelType)
{
    for (const std::string& v : mode.values) {
        if (ModePixelType(v) == nPixelType) return v;
    }
    // Empty means that no mode fits; callers test for it before they offer or set a mode.
    return std::string();
}

// The extent of a tl/br pair in millimetres: the largest (from the ranges) or the current one.
double Extent(const std::vector<SaneOptionInfo>& options, const char* pszTop, const char* pszBottom, bool bLargest)
{
    const SaneOptionInfo* pTop = FindOptionInfo(options, pszTop);
    const SaneOptionInfo* pBottom = FindOptionInfo(options, pszBottom);
    // An extent of 0 stands for unknown: the option is missing or is not measured in millimetres,
    // as with pixels.
    if (pBottom == nullptr || pBottom->nUnit != kUnitMillimetre) return 0;
    if (bLargest) {
        // Without a range, the current bottom or right edge is the largest extent known.
        if (pBottom->eConstraint != SaneConstraint::Range) return Number(pBottom->strValue);
        const double dLeast =
            pTop != nullptr && pTop->eConstraint == SaneConstraint::Range ? Number(pTop->values[0]) : 0;
        return Number(pBottom->values[1]) - dLeast;
    }
    // With br-x at 200 and tl-x at 10 the current width is 190 mm; a missing tl option counts as
    // 0.
    return Number(pBottom->strValue) - (pTop != nullptr ? Number(pTop->strValue) : 0);
}

}  // namespace

const std::vector<std::string>& SaneCapabilityOptions()
{
    static const std::vector<std::string> kNames = {"resolution", "mode", "depth", "source",
                                                    "tl-x",       "tl-y", "br-x",  "br-y"};
    return kNames;
}

bool MapSaneCapabilities(const std::vector<SaneOptionInfo>& options, SourceCapabilities& caps)
{
    const SaneOptionInfo* pResolution = FindOptionInfo(options, "resolution");
    const SaneOptionInfo* pMode = FindOptionInfo(options, "mode");
    const SaneOptionInfo* pDepth = FindOptionInfo(options, "depth");
    const SaneOptionInfo* pSource = FindOptionInfo(options, "source");
    // Checked before caps is touched, so a false return leaves it as it was.
    if (pResolution == nullptr || pMode == nullptr || pMode->eConstraint != SaneConstraint::List) {
        return false;
    }
    caps.resolutions.clear();
    // A range is used only with all three values. Otherwise a list is copied, and an option with
    // neither offers just its current value.
    caps.bResolutionRange = pResolution->eConstraint == SaneConstraint::Range && pResolution->values.size() == 3;
    if (caps.bResolutionRange) {
        caps.dMinResolution = Number(pResolution->values[0]);
        caps.dMaxResolution = Number(pResolution->values[1]);
        caps.dResolutionStep = Number(pResolution->values[2]);
    } else if (pResolution->eConstraint == SaneConstraint::List) {
        for (const std::string& v : pResolution->values) caps.resolutions.push_back(Number(v));
    } else {
        caps.resolutions.push_back(Number(pResolution->strValue));
    }
    caps.current.dResolution = Number(pResolution->strValue);

    caps.pixelTypes.clear();
    for (TW_UINT16 nType : {TWPT_RGB, TWPT_GRAY, TWPT_BW}) {
        // Modes "Gray" and "Color" with a depth list of 1 and 8 offer black and white too,
        // although no mode is named for it.
        const bool bByDepth = nType == TWPT_BW && !ModeFor(*pMode, TWPT_GRAY).empty() && HasValue(pDepth, "1");
        if (!ModeFor(*pMode, nType).empty() || bByDepth) caps.pixelTypes.push_back(nType);
    }
    caps.current.nPixelType = ModePixelType(pMode->strValue);
    // The same rule for the current state: grey at depth 1 is reported as black and white.
    if (caps.current.nPixelType == TWPT_GRAY && pDepth != nullptr && pDepth->strValue == "1") {
        caps.current.nPixelType = TWPT_BW;
    }

    // A device without source values is taken as a flatbed. Otherwise each value turns on one
    // flag: "Flatbed", "ADF" and "ADF Duplex" together give flatbed, feeder and duplex.
    caps.bFlatbed = pSource == nullptr || pSource->values.empty();
    caps.bFeeder = false;
    caps.bDuplex = false;
    if (pSource != nullptr) {
        for (const std::string& v : pSource->values) {
            (IsFeederSource(v) ? caps.bFeeder : caps.bFlatbed) = true;
            caps.bDuplex = caps.bDuplex || IsDuplexSource(v);
        }
    }
    caps.current.bFeeder = pSource != nullptr && IsFeederSource(pSource->strValue);
    caps.current.bDuplex = pSource != nullptr && IsDuplexSource(pSource->strValue);

    caps.dPhysicalWidth = Extent(options, "tl-x", "br-x", true) / kMillimetresPerInch;
    caps.dPhysicalHeight = Extent(options, "tl-y", "br-y", true) / kMillimetresPerInch;
    caps.dFrameWidth = Extent(options, "tl-x", "br-x", false) / kMillimetresPerInch;
    caps.dFrameHeight = Extent(options, "tl-y", "br-y", false) / kMillimetresPerInch;
    return true;
}

SaneOptionList SaneOptionsForSettings(const std::vector<SaneOptionInfo>& options, const SourceSettings& settings)
{
    SaneOptionList list;
    auto set = [&](const char* pszName, const std::string& strValue) {
        const SaneOptionInfo* p = FindOptionInfo(options, pszName);
        // Skips an option that is missing, has no fitting value or is already set. The comparison
        // is of text, so both sides need the same number format.
        if (p != nullptr && !strValue.empty() && p->strValue != strValue) list.emplace_back(pszName, strValue);
    };
    if (const SaneOptionInfo* pSource = FindOptionInfo(options, "source")) {
        std::string strSource;
        for (const std::string& v : pSource->values) {
            // Duplex matters only for a feeder; a flatbed request takes the first value that is
            // not one. When nothing fits, strSource stays empty and the source is left alone.
            const bool bFits =
                IsFeederSource(v) == settings.bFeeder && (!settings.bFeeder || IsDuplexSource(v) == settings.bDuplex);
            if (bFits && strSource.empty()) strSource = v;
        }
        set("source", strSource);
    }
    if (const SaneOptionInfo* pMode = FindOptionInfo(options, "mode")) {
        std::string strMode = ModeFor(*pMode, settings.nPixelType);
        std::string strDepth;
        // A mode of its own is preferred for black and white; only without one is grey at depth 1
        // asked for, the pair MapSaneCapabilities offers as black and white.
        if (settings.nPixelType == TWPT_BW && strMode.empty()) {
            strMode = ModeFor(*pMode, TWPT_GRAY);
            strDepth = "1";
        } else if (settings.nPixelType != TWPT_BW && HasValue(FindOptionInfo(options, "depth"), "8")) {
            // Takes the device back from depth 1 after such a scan; grey would otherwise still be
            // read as black and white.
            strDepth = "8";
        }
        set("mode", strMode);
        set("depth", strDepth);
    }
    set("resolution", Text(settings.dResolution));
    // Without a frame the area options are not touched. Edges are rounded to hundredths of a
    // millimetre: 8.27 inches is 210.058 mm and is sent as "210.06".
    if (settings.bFrame) {
        // Left and top first: a device opens with its whole area, so each corner stays valid.
        auto millimetres = [](double dInches) { return Text(std::round(dInches * kMillimetresPerInch * 100) / 100); };
        set("tl-x", millimetres(settings.frame.dLeft));
        set("tl-y", millimetres(settings.frame.dTop));
        set("br-x", millimetres(settings.frame.dRight));
        set("br-y", millimetres(settings.frame.dBottom));
    }
    return list;
}
