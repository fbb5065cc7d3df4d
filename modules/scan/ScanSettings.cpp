/*
 * Turns the text arguments of a request into a typed ScanRequest, then matches that against a
 * device's capabilities to get the ScanChoice to set. ParseScanRequest judges the text alone and
 * needs no device; ChooseScanSettings needs capabilities that were read before. A setting the
 * request leaves out stays an empty optional, which is how the second step knows to use the
 * device's own value or a default. Both stop at the first fault and report it through Fail with
 * the form key it belongs to.
 */
#include "modules/scan/ScanSettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The error text for maxWidth and maxHeight spells this number out, so the two must change
// together.
constexpr int kMaxBoxPixels = 100000;

struct ModeName {
    const char* pszName;
    TW_UINT16 nPixelType;
};
// Used in both directions: from form name to pixel type when parsing, and back in ColorModeName
// for messages.
constexpr ModeName kModes[] = {{"color", TWPT_RGB}, {"gray", TWPT_GRAY}, {"bw", TWPT_BW}};

// Always returns false, so a caller can fill the error and leave in one statement.
bool Fail(ScanError& error, const char* pszKey, const std::string& strMessage)
{
    error.pszCode = kScanBadSetting;
    error.strKey = pszKey;
    error.strMessage = strMessage;
    return false;
}

// A whole number from nMin to nMax, digits only.
bool ReadNumber(const std::string& strText, long nMin, long nMax, long& nValue)
{
    // Nine digits at most keep the value within a 32-bit long: 999999999 is below 2147483647.
    // Signs and spaces are refused as well.
    if (strText.empty() || strText.size() > 9 || strText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    nValue = std::strtol(strText.c_str(), nullptr, 10);
    return nValue >= nMin && nValue <= nMax;
}

// The words must match exactly, so "True" or an empty text is refused, and bValue is then left
// alone.
bool ReadSwitch(const std::string& strText, bool& bValue)
{
    if (strText == "true" || strText == "1") {
        bValue = true;
    } else if (strText == "false" || strText == "0") {
        bValue = false;
    } else {
        return false;
    }
    return true;
}

std::string Format(double dValue)
{
    char sz[32];
    // Six significant digits without trailing zeros: 300 prints as 300 and 8.50 as 8.5.
    std::snprintf(sz, sizeof sz, "%g", dValue);
    return sz;
}

// A number of millimetres from 0 to 10000 (decimals allowed), as a page's form sends it.
bool ReadMillimetres(const std::string& strText, double& dValue)
{
    if (strText.empty() || strText.size() > 12 || strText.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    char* pEnd = nullptr;
    dValue = std::strtod(strText.c_str(), &pEnd);
    // The character check lets "1.2.3" and "." through; strtod stops before the end of both, so
    // the test of *pEnd refuses them.
    return pEnd != nullptr && *pEnd == '\0' && dValue >= 0 && dValue <= 10000;
}

bool ReadArea(const std::string& strText, PageArea& area)
{
    double values[4];
    std::size_t nAt = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three numbers end at a comma and the last takes all the remaining text. A
        // fifth number would leave a comma in that text, which ReadMillimetres refuses; a missing
        // one leaves no comma to find or an empty text.
        const std::size_t nEnd = i < 3 ? strText.find(',', nAt) : strText.size();
        if (nEnd == std::string::npos || !ReadMillimetres(strText.substr(nAt, nEnd - nAt), values[i])) {
            return false;
        }
        nAt = nEnd + 1;
    }
    // Filled in even when the size test below fails, so the caller must not use the area after a
    // false result.
    area = PageArea{"area", strText, false, values[0], values[1], values[2], values[3]};
    return area.dWidth > 0 && area.dHeight > 0;
}

// What FIX32's rounding and a device's own pixel grid leave of a page that fits exactly: an A4
// flatbed of 2480 x 3508 pixels at 300 dpi is 209.97 mm wide.
constexpr double kFitSlackMillimetres = 0.5;

std::string OfferedResolutions(const ScanDeviceCapabilities& caps)
{
    if (caps.bResolutionRange) {
        // Reads like "75 to 600 in steps of 25"; a step of 0 is left out.
        return Format(caps.dMinResolution) + " to " + Format(caps.dMaxResolution) +
               (caps.dResolutionStep > 0 ? " in steps of " + Format(caps.dResolutionStep) : "");
    }
    std::string strList;
    for (double d : caps.resolutions) {
        strList += (strList.empty() ? "" : ", ") + Format(d);
    }
    return strList;
}

bool OffersResolution(const ScanDeviceCapabilities& caps, double dValue)
{
    if (caps.bResolutionRange) {
        if (dValue < caps.dMinResolution || dValue > caps.dMaxResolution) return false;
        // Without a step any value between the ends will do, and the division below must not see a
        // 0.
        if (caps.dResolutionStep <= 0) return true;
        // The value must lie a whole number of steps above the minimum, not above 0. From 50 in
        // steps of 25, 300 is 10 steps and passes, while 310 is 10.4 and does not. The small
        // tolerance absorbs the rounding of the division.
        const double dSteps = (dValue - caps.dMinResolution) / caps.dResolutionStep;
        return std::fabs(dSteps - std::round(dSteps)) < 1e-6;
    }
    return std::any_of(caps.resolutions.begin(), caps.resolutions.end(),
                       [&](double d) { return std::fabs(d - dValue) < 1e-6; });
}

}  // namespace

const char* ColorModeName(TW_UINT16 nPixelType)
{
    for (const ModeName& m : kModes) {
        if (m.nPixelType == nPixelType) return m.pszName;
    }
    // An empty string rather than null, because callers join the result into messages.
    return "";
}

bool ParseScanRequest(const std::map<std::string, std::string>& arguments, bool bDocument, ScanRequest& request,
                      ScanError& error)
{
    // Starts from the defaults, so nothing of an earlier request remains. After a false result the
    // request holds only what was read before the fault.
    request = ScanRequest();
    // Null means the argument was not sent. One sent with an empty text is found, and the number
    // checks then refuse it. The pointer leads into the map and is not a copy.
    auto find = [&](const char* pszKey) -> const std::string* {
        auto it = arguments.find(pszKey);
        return it == arguments.end() ? nullptr : &it->second;
    };
    long n = 0;
    if (const std::string* p = find("device")) {
        request.strDevice = *p;
    }
    if (const std::string* p = find("resolution")) {
        if (!ReadNumber(*p, 1, 100000, n))
            return Fail(error, "resolution", "resolution must be a number of dots per inch");
        request.resolution = static_cast<double>(n);
    }
    if (const std::string* p = find("colorMode")) {
        const ModeName* pMode = nullptr;
        for (const ModeName& m : kModes) {
            if (*p == m.pszName) pMode = &m;
        }
        if (pMode == nullptr) return Fail(error, "colorMode", "colorMode must be color, gray or bw");
        request.pixelType = pMode->nPixelType;
    }
    if (const std::string* p = find("source")) {
        if (*p != "flatbed" && *p != "feeder") return Fail(error, "source", "source must be flatbed or feeder");
        // Flatbed is stored as an explicit false, which is not the same as unset: only an unset
        // source lets ChooseScanSettings pick one.
        request.feeder = *p == "feeder";
    }
    if (const std::string* p = find("duplex")) {
        bool bDuplex = false;
        if (!ReadSwitch(*p, bDuplex)) return Fail(error, "duplex", "duplex must be true or false");
        request.duplex = bDuplex;
    }
    // Only png changes the encoding; jpeg for a page and pdf for a document merely pass the check
    // and leave the default format.
    if (const std::string* p = find("format")) {
        // A document's pages are JPEG inside the PDF.
        if (*p == "png" && !bDocument) {
            request.encoding.eFormat = PageFormat::Png;
        } else if (bDocument ? *p != "pdf" : *p != "jpeg") {
            // A document is one PDF (its pages are JPEG inside it): jpeg would answer something else.
            return Fail(error, "format", bDocument ? "format must be pdf" : "format must be jpeg or png");
        }
    }
    // Both keys share one check, and their fourth letter, W or H, picks the field. Another key in
    // this list would need another way to pick.
    for (const char* pszKey : {"maxWidth", "maxHeight"}) {
        if (const std::string* p = find(pszKey)) {
            if (!ReadNumber(*p, 1, kMaxBoxPixels, n)) {
                return Fail(error, pszKey, std::string(pszKey) + " must be a number of pixels from 1 to 100000");
            }
            (pszKey[3] == 'W' ? request.encoding.nMaxWidth : request.encoding.nMaxHeight) = static_cast<int>(n);
        }
    }
    if (const std::string* p = find("quality")) {
        if (!ReadNumber(*p, 1, 100, n)) return Fail(error, "quality", "quality must be a number from 1 to 100");
        request.encoding.nQuality = static_cast<int>(n);
    }
    const std::string* pPaper = find("paperSize");
    const std::string* pArea = find("area");
    // Both would fill the same request.area, and the later one would silently win.
    if (pPaper != nullptr && pArea != nullptr) {
        return Fail(error, "area", "area and paperSize cannot both be given");
    }
    if (pPaper != nullptr) {
        const PaperSize* pSize = nullptr;
        for (const PaperSize& size : kPaperSizes) {
            if (*pPaper == size.pszName) pSize = &size;
        }
        if (pSize == nullptr && *pPaper != "max") {
            return Fail(error, "paperSize", "paperSize must be a4, a5, letter, legal or max");
        }
        // A null pSize can only mean max here. Its measures are not known until ChooseFrame has
        // the device's page.
        request.area = pSize != nullptr ? PageArea{"paperSize", *pPaper, false, 0, 0, pSize->dWidth, pSize->dHeight}
                                        : PageArea{"paperSize", *pPaper, true};
    }
    if (pArea != nullptr) {
        PageArea area;
        if (!ReadArea(*pArea, area)) {
            return Fail(error, "area",
                        "area must be left,top,width,height in millimetres, the width and height more than 0");
        }
        request.area = area;
    }
    // For a single page the argument is not even looked up, so a faulty value there raises no
    // error.
    if (const std::string* p = bDocument ? find("pages") : nullptr) {
        if (!ReadNumber(*p, 1, kMaxDocumentPages, n))
            return Fail(error, "pages", "pages must be a number from 1 to 100");
        request.pages = static_cast<int>(n);
    }
    return true;
}

namespace {

// The frame of the area on the device's largest page; an area past its edges by less than the
// slack is held to them.
bool ChooseFrame(const PageArea& area, const ScanDeviceCapabilities& caps, ScanChoice& choice, ScanError& error)
{
    // The capabilities are in inches and the area in millimetres; the comparison is made in
    // millimetres and the frame is stored in inches.
    const double dMaxWidth = caps.dMaxWidthInches * 25.4;
    const double dMaxHeight = caps.dMaxHeightInches * 25.4;
    if (dMaxWidth <= 0 || dMaxHeight <= 0) {
        return Fail(error, area.strKey.c_str(), caps.strDevice + " does not tell the size of its page");
    }
    const double dRight = area.bWholePage ? dMaxWidth : area.dLeft + area.dWidth;
    const double dBottom = area.bWholePage ? dMaxHeight : area.dTop + area.dHeight;
    // On a page 209.97 mm wide the limit is 210.47: an area reaching 210 mm passes and is cut to
    // 209.97 below, one reaching 216 mm is refused.
    if (dRight > dMaxWidth + kFitSlackMillimetres || dBottom > dMaxHeight + kFitSlackMillimetres) {
        return Fail(error, area.strKey.c_str(),
                    area.strKey + " " + area.strName + " is larger than the largest page of " + caps.strDevice + " (" +
                        Format(std::round(dMaxWidth * 10) / 10) + " x " + Format(std::round(dMaxHeight * 10) / 10) +
                        " mm)");
    }
    choice.bFrame = true;
    choice.strFrameKey = area.strKey;
    choice.dFrameLeft = area.dLeft / 25.4;
    choice.dFrameTop = area.dTop / 25.4;
    // Held to the real edge, so the slack never reaches the device as part of the frame.
    choice.dFrameRight = std::min(dRight, dMaxWidth) / 25.4;
    choice.dFrameBottom = std::min(dBottom, dMaxHeight) / 25.4;
    // Cutting can leave nothing of an area. On a 209.97 mm page, a left of 210.2 with a width of
    // 0.2 ends at 210.4, within the slack, but its right edge is cut to 209.97, left of where it
    // starts.
    if (choice.dFrameRight <= choice.dFrameLeft || choice.dFrameBottom <= choice.dFrameTop) {
        return Fail(error, area.strKey.c_str(),
                    area.strKey + " " + area.strName + " lies off the page of " + caps.strDevice);
    }
    return true;
}

}  // namespace

std::vector<std::string> FittingPaperSizes(const ScanDeviceCapabilities& caps)
{
    std::vector<std::string> names;
    for (const PaperSize& size : kPaperSizes) {
        // The same slack as in ChooseFrame, so a size named here is not refused there as too
        // large. A page size of 0, not reported, leaves room for no paper.
        if (size.dWidth <= caps.dMaxWidthInches * 25.4 + kFitSlackMillimetres &&
            size.dHeight <= caps.dMaxHeightInches * 25.4 + kFitSlackMillimetres) {
            names.push_back(size.pszName);
        }
    }
    return names;
}

bool ChooseScanSettings(const ScanRequest& request, const ScanDeviceCapabilities& caps, bool bDocument,
                        ScanChoice& choice, ScanError& error)
{
    // The order of the steps counts: duplex and the number of pages depend on the source chosen
    // before them, and the pixel count at the end needs the resolution and the frame.
    choice = ScanChoice();
    const std::string& strDevice = caps.strDevice;
    choice.dResolution = request.resolution.value_or(caps.dResolution);
    // A reported resolution is set even when the request names none, which gives the vertical axis
    // the value read for the horizontal one.
    choice.bSetResolution = caps.bResolutionKnown || request.resolution.has_value();
    choice.bSetPixelType = caps.bPixelTypeKnown || request.pixelType.has_value();
    // When the source reports no resolutions there is nothing to compare with; the wish is passed
    // on, and ApplyScanChoice tolerates a refusal.
    if (request.resolution && caps.bResolutionKnown && !OffersResolution(caps, choice.dResolution)) {
        return Fail(error, "resolution",
                    "resolution " + Format(choice.dResolution) + " is not offered by " + strDevice + " (" +
                        OfferedResolutions(caps) + ")");
    }
    choice.nPixelType = request.pixelType.value_or(caps.nPixelType);
    if (request.pixelType && caps.bPixelTypeKnown &&
        std::find(caps.pixelTypes.begin(), caps.pixelTypes.end(), choice.nPixelType) == caps.pixelTypes.end()) {
        return Fail(error, "colorMode",
                    std::string("colorMode ") + ColorModeName(choice.nPixelType) + " is not offered by " + strDevice);
    }
    // A document, and a duplex scan, come from the feeder unless the page says otherwise.
    const bool bFeederWanted = (bDocument || request.duplex.value_or(false)) && caps.bFeeder;
    // An explicit source wins. Otherwise a document or duplex scan takes the feeder if there is
    // one, and any other scan follows what the device has enabled now.
    choice.bFeeder = request.feeder.value_or(bFeederWanted || caps.bFeederEnabled);
    // Also catches a default: a device with neither flatbed nor feeder ends here even if the
    // request named no source.
    if (choice.bFeeder ? !caps.bFeeder : !caps.bFlatbed) {
        return Fail(error, "source",
                    std::string("source ") + (choice.bFeeder ? "feeder" : "flatbed") + " is not offered by " +
                        strDevice);
    }
    choice.bDuplex = request.duplex.value_or(false);
    // Two different faults share this test, and the message tells them apart: the device cannot do
    // duplex, or it can but the flatbed was chosen.
    if (choice.bDuplex && !(caps.bDuplex && choice.bFeeder)) {
        return Fail(error, "duplex",
                    caps.bDuplex ? "duplex needs the feeder as source" : strDevice + " does not scan both sides");
    }
    // A flatbed holds one sheet: a document from it is one page unless the page asks for more,
    // whatever the source says is pending (Wine's SANE source says "more" for ever).
    choice.nPages = bDocument ? request.pages.value_or(choice.bFeeder ? kMaxDocumentPages : 1) : 1;
    // Without an area bFrame stays false, and the source keeps the frame it has.
    if (request.area && !ChooseFrame(*request.area, caps, choice, error)) {
        return false;
    }

    // The pixels of one page at these settings, counted before the scanner moves, on the frame
    // asked for. A device's own A4 frame, read in its units, may pass the exact count by a hair.
    double dWidth = caps.dFrameWidthInches > 0 ? caps.dFrameWidthInches : caps.dMaxWidthInches;
    // A side the source did not report is taken from the largest page. If that is unknown too, the
    // side is 0, the count becomes 0 and the limit below refuses nothing; an unknown resolution of
    // 0 has the same effect.
    double dHeight = caps.dFrameHeightInches > 0 ? caps.dFrameHeightInches : caps.dMaxHeightInches;
    if (choice.bFrame) {
        dWidth = choice.dFrameRight - choice.dFrameLeft;
        dHeight = choice.dFrameBottom - choice.dFrameTop;
    }
    // The resolution counts once for each side, so doubling it makes four times the pixels: 8.27 x
    // 11.69 inches is about 34.8 million at 600 dpi and 139 million at 1200.
    const double dPixels = dWidth * choice.dResolution * dHeight * choice.dResolution;
    if (dPixels > kMaxPagePixels * 1.001) {
        return Fail(error, "resolution",
                    "resolution " + Format(choice.dResolution) + " in " + ColorModeName(choice.nPixelType) +
                        " makes a page of " + Format(std::round(dPixels / 1e6)) +
                        " million pixels, more than an A4 page at 600 dpi (" +
                        Format(std::round(kMaxPagePixels / 1e6)) + " million)");
    }
    return true;
}
