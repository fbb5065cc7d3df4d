/*
 * Writes the scan answers as JSON text, appending the members in a fixed order. Free texts such as
 * device names and messages pass through Quoted, while error codes, colour mode names and paper
 * sizes are put between quotes as they are and so must contain nothing that needs escaping. Page
 * and document bytes are carried as Base64.
 */
#include "modules/scan/ScanAnswers.h"

#include "gateway/JsonEscape.h"
#include "http/Base64.h"

#include <cmath>
#include <cstdio>

namespace {

// Stop reasons and messages are short texts of ours.
constexpr std::size_t kMaxStopTexts = 512;

// The default format drops trailing zeros and keeps six significant digits: 300.0 becomes 300. The
// decimal mark comes from the C locale and must be a point for the JSON to be valid.
std::string Number(double dValue, const char* pszFormat = "%g")
{
    char sz[32];
    std::snprintf(sz, sizeof sz, pszFormat, dValue);
    return sz;
}

// Rounds to tenths of a millimetre: 8.5 inches give 2159 tenths, written as 215.9.
std::string Millimetres(double dInches)
{
    return Number(std::round(dInches * 254) / 10, "%.1f");
}

std::string Quoted(const std::string& strText)
{
    return "\"" + EscapeJsonString(strText) + "\"";
}

}  // namespace

// The key member is left out when there is no key, whereas the message is written even if empty.
std::string ScanErrorAnswer(const ScanError& error)
{
    return std::string("{\"error\":\"") + error.pszCode + "\"" +
           (error.strKey.empty() ? "" : ", \"key\":" + Quoted(error.strKey)) +
           ", \"message\":" + Quoted(error.strMessage) + "}";
}

std::string CapabilitiesAnswer(const ScanDeviceCapabilities& caps)
{
    // What the source does not report is null: unknown, left to the source.
    std::string strText = "{\"device\":" + Quoted(caps.strDevice) + ", \"resolutions\":";
    if (!caps.bResolutionKnown) {
        strText += "null";
    } else if (caps.bResolutionRange) {
        strText += "{\"min\":" + Number(caps.dMinResolution) + ", \"max\":" + Number(caps.dMaxResolution) +
                   ", \"step\":" + Number(caps.dResolutionStep) + "}";
    } else {
        strText += "[";
        for (std::size_t i = 0; i < caps.resolutions.size(); ++i) {
            strText += (i == 0 ? "" : ", ") + Number(caps.resolutions[i]);
        }
        strText += "]";
    }
    strText += ", \"colorModes\":";
    if (caps.bPixelTypeKnown) {
        strText += "[";
        // The loop index cannot decide the comma, because a type without a name is skipped and may
        // be the first one.
        bool bFirst = true;
        for (TW_UINT16 nType : caps.pixelTypes) {
            const std::string strName = ColorModeName(nType);
            if (!strName.empty()) {
                strText += (bFirst ? "\"" : ", \"") + strName + "\"";
                bFirst = false;
            }
        }
        strText += "]";
    } else {
        strText += "null";
    }
    strText += ", \"sources\":[";
    if (caps.bFlatbed) strText += "\"flatbed\"";
    // The comma depends on the flatbed being listed before it.
    if (caps.bFeeder) strText += caps.bFlatbed ? ", \"feeder\"" : "\"feeder\"";
    strText += std::string("], \"duplex\":") + (caps.bDuplex ? "true" : "false") +
               ", \"maxPageSize\":{\"width\":" + Millimetres(caps.dMaxWidthInches) +
               ", \"height\":" + Millimetres(caps.dMaxHeightInches) + "}, \"paperSizes\":[";
    const std::vector<std::string> paperSizes = FittingPaperSizes(caps);
    for (std::size_t i = 0; i < paperSizes.size(); ++i) {
        strText += (i == 0 ? "\"" : ", \"") + paperSizes[i] + "\"";
    }
    strText += "], \"fullName\":" + Quoted(caps.strFullName);
    // An empty name omits the member instead of writing null.
    if (!caps.strSaneName.empty()) {
        strText += ", \"saneName\":" + Quoted(caps.strSaneName);
    }
    return strText + "}";
    return strText;
}

std::string PageAnswer(const EncodedPage& page, PageFormat eFormat)
{
    const std::string_view bytes(reinterpret_cast<const char*>(page.bytes.data()), page.bytes.size());
    // Base64 goes in without line breaks, since a JSON string may not hold raw ones.
    return std::string("{\"format\":\"") + (eFormat == PageFormat::Png ? "png" : "jpeg") +
           "\", \"width\":" + std::to_string(page.nWidth) + ", \"height\":" + std::to_string(page.nHeight) +
           ", \"data\":\"" + EncodeBase64(bytes, BASE64_NO_CRLF) + "\"}";
}

std::string DocumentAnswer(const std::string& strPdf, int nPages, const std::string& strStopped,
                           const std::string& strMessage)
{
    std::string strText = "{\"format\":\"pdf\", \"pages\":" + std::to_string(nPages) + ", \"data\":\"";
    strText += EncodeBase64(strPdf, BASE64_NO_CRLF);
    strText += "\"";
    // The message is tied to the stop reason: without a reason it is not written, even if there is
    // one.
    if (!strStopped.empty()) {
        strText += ", \"stopped\":" + Quoted(strStopped) + ", \"message\":" + Quoted(strMessage);
    }
    return strText + "}";
}

std::size_t DocumentAnswerOverhead()
{
    // 580 in all, on top of the Base64 text. The last 4 cover its padding: 4 bytes take 8
    // characters, though 4 x 4 / 3 rounds down to 5.
    return 64 + kMaxStopTexts + 4;  // members, the stop texts, Base64's last group
}
