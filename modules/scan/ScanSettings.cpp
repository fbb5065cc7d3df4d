#include "modules/scan/ScanSettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxBoxPixels = 100000;

struct ModeName {
    const char* pszName;
    TW_UINT16 nPixelType;
};
constexpr ModeName kModes[] = {{"color", TWPT_RGB}, {"gray", TWPT_GRAY}, {"bw", TWPT_BW}};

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
    if (strText.empty() || strText.size() > 9 || strText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    nValue = std::strtol(strText.c_str(), nullptr, 10);
    return nValue >= nMin && nValue <= nMax;
}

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
    std::snprintf(sz, sizeof sz, "%g", dValue);
    return sz;
}

std::string OfferedResolutions(const ScanDeviceCapabilities& caps)
{
    if (caps.bResolutionRange) {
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
        if (caps.dResolutionStep <= 0) return true;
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
    return "";
}

bool ParseScanRequest(const std::map<std::string, std::string>& arguments, bool bDocument, ScanRequest& request,
                      ScanError& error)
{
    request = ScanRequest();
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
        request.feeder = *p == "feeder";
    }
    if (const std::string* p = find("duplex")) {
        bool bDuplex = false;
        if (!ReadSwitch(*p, bDuplex)) return Fail(error, "duplex", "duplex must be true or false");
        request.duplex = bDuplex;
    }
    if (const std::string* p = find("format")) {
        // A document's pages are JPEG inside the PDF.
        if (*p == "png" && !bDocument) {
            request.encoding.eFormat = PageFormat::Png;
        } else if (*p != "jpeg" && !(bDocument && *p == "pdf")) {
            return Fail(error, "format", bDocument ? "format must be pdf or jpeg" : "format must be jpeg or png");
        }
    }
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
    if (const std::string* p = bDocument ? find("pages") : nullptr) {
        if (!ReadNumber(*p, 1, kMaxDocumentPages, n))
            return Fail(error, "pages", "pages must be a number from 1 to 100");
        request.pages = static_cast<int>(n);
    }
    return true;
}

bool ChooseScanSettings(const ScanRequest& request, const ScanDeviceCapabilities& caps, bool bDocument,
                        ScanChoice& choice, ScanError& error)
{
    choice = ScanChoice();
    const std::string& strDevice = caps.strDevice;
    choice.dResolution = request.resolution.value_or(caps.dResolution);
    choice.bSetResolution = caps.bResolutionKnown || request.resolution.has_value();
    choice.bSetPixelType = caps.bPixelTypeKnown || request.pixelType.has_value();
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
    choice.bFeeder = request.feeder.value_or(bFeederWanted || caps.bFeederEnabled);
    if (choice.bFeeder ? !caps.bFeeder : !caps.bFlatbed) {
        return Fail(error, "source",
                    std::string("source ") + (choice.bFeeder ? "feeder" : "flatbed") + " is not offered by " +
                        strDevice);
    }
    choice.bDuplex = request.duplex.value_or(false);
    if (choice.bDuplex && !(caps.bDuplex && choice.bFeeder)) {
        return Fail(error, "duplex",
                    caps.bDuplex ? "duplex needs the feeder as source" : strDevice + " does not scan both sides");
    }
    choice.nPages = bDocument ? request.pages.value_or(kMaxDocumentPages) : 1;

    // The pixels of one page at these settings, counted before the scanner moves. A device's own
    // A4 frame, read in its units, may pass the exact count by a hair.
    const double dWidth = caps.dFrameWidthInches > 0 ? caps.dFrameWidthInches : caps.dMaxWidthInches;
    const double dHeight = caps.dFrameHeightInches > 0 ? caps.dFrameHeightInches : caps.dMaxHeightInches;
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
