#pragma once
// What a page asks of scanWithSettings and scanDocument (the form keys), what a device offers
// (read through the TWAIN capabilities, modules/scan/ScanNegotiation.h), and the settings chosen
// from both before the scanner moves, within the bounds that protect the user's machine.
#include "modules/scan/PageEncoding.h"
#include "twain/TwainTypes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// Error codes of the new commands' error objects.
inline constexpr const char* kScanDeviceNotFound = "ZAVO_SCAN_DEVICE_NOT_FOUND";
inline constexpr const char* kScanBadSetting = "ZAVO_SCAN_BAD_SETTING";
inline constexpr const char* kScanFailed = "ZAVO_SCAN_FAILED";

// The bounds: pages of one document, pixels of one page (an A4 page at 600 dpi, whatever the
// depth: a page is worked on in whole bytes per pixel on its way to the answer), and the whole answer.
constexpr int kMaxDocumentPages = 100;
constexpr double kMaxPagePixels = 4960.0 * 7016;
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

struct ScanDeviceCapabilities {
    std::string strDevice;  // the product name
    std::string strFullName;  // the device's whole name (the product name when it tells none)
    std::string strSaneName;  // SANE's name of the device, or empty
    std::vector<double> resolutions;  // a list, or with bResolutionRange the range below
    bool bResolutionRange = false;
    double dMinResolution = 0;
    double dMaxResolution = 0;
    double dResolutionStep = 0;
    double dResolution = 0;  // current
    std::vector<TW_UINT16> pixelTypes;  // TWPT_RGB, TWPT_GRAY, TWPT_BW (others are not offered)
    TW_UINT16 nPixelType = TWPT_RGB;  // current
    bool bFlatbed = true;
    bool bFeeder = false;
    bool bDuplex = false;
    bool bFeederEnabled = false;  // current
    double dMaxWidthInches = 0;
    double dMaxHeightInches = 0;
    double dFrameWidthInches = 0;  // the area scanned (0: unknown, the largest page counts)
    double dFrameHeightInches = 0;
    // False for what the source does not report: it is left to the source, and the
    // capabilities answer says it is unknown.
    bool bResolutionKnown = true;
    bool bPixelTypeKnown = true;
};

struct ScanError {
    const char* pszCode = kScanBadSetting;
    std::string strKey;  // the form key at fault, if any
    std::string strMessage;
};

// The page's area a request asks for, in millimetres from the top-left corner of the device's
// largest page: a paper size (paperSize, placed at the corner; "max": the whole of it) or a
// frame (area=left,top,width,height).
struct PageArea {
    std::string strKey;  // "paperSize" or "area", for the refusal
    std::string strName;  // the paper size's name, or the area as given
    bool bWholePage = false;  // paperSize=max
    double dLeft = 0;
    double dTop = 0;
    double dWidth = 0;
    double dHeight = 0;
};

// The paper sizes paperSize names, in millimetres.
struct PaperSize {
    const char* pszName;
    double dWidth;
    double dHeight;
};
inline constexpr PaperSize kPaperSizes[] = {
    {"a4", 210, 297}, {"a5", 148, 210}, {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

// The paper sizes (kPaperSizes' names, in their order) that fit the device's largest page.
std::vector<std::string> FittingPaperSizes(const ScanDeviceCapabilities& caps);

// The form's keys, each one absent when the page did not send it.
struct ScanRequest {
    std::string strDevice;  // empty: the default device
    std::optional<double> resolution;
    std::optional<TW_UINT16> pixelType;
    std::optional<bool> feeder;  // source
    std::optional<bool> duplex;
    std::optional<int> pages;
    std::optional<PageArea> area;  // paperSize or area
    PageEncodingOptions encoding;
};

// Reads the keys of a scanWithSettings (bDocument false) or scanDocument request; false with the
// key at fault. Keys of neither are ignored.
bool ParseScanRequest(const std::map<std::string, std::string>& arguments, bool bDocument, ScanRequest& request,
                      ScanError& error);

// The settings an acquisition uses: the request's where it has them, else the device's current
// ones (a document comes from the feeder when there is one).
struct ScanChoice {
    double dResolution = 0;
    TW_UINT16 nPixelType = TWPT_RGB;
    bool bFeeder = false;
    bool bDuplex = false;
    int nPages = 1;  // CAP_XFERCOUNT
    // A setting of a capability the source does not report is set only when the request names
    // it; when the source refuses it the page comes at the source's own.
    bool bSetResolution = true;
    bool bSetPixelType = true;
    // DAT_IMAGELAYOUT's frame in inches, when the request asked for an area.
    bool bFrame = false;
    std::string strFrameKey;  // the form key it came from
    double dFrameLeft = 0;
    double dFrameTop = 0;
    double dFrameRight = 0;
    double dFrameBottom = 0;
};

// How a settings scan in another process ended: a refused setting's form key (then no page
// came), else the failed transfer's condition (TWCC_SUCCESS: none) and whether the source started.
struct ScanSettingsEnd {
    std::string strRefusedKey;
    TW_UINT16 nTransferFailure = TWCC_SUCCESS;
    bool bStarted = false;
};

// False, with the key at fault, for a value the device does not offer or one past the bounds.
bool ChooseScanSettings(const ScanRequest& request, const ScanDeviceCapabilities& caps, bool bDocument,
                        ScanChoice& choice, ScanError& error);

// "color", "gray", "bw", or the empty text for another pixel type.
const char* ColorModeName(TW_UINT16 nPixelType);
