#pragma once
// The JSON answers of getDeviceCapabilities, scanWithSettings and scanDocument, and their one
// error object: {"error":"CODE", "key":"the form key", "message":"why"} ("key" only where a key
// is at fault). Every text goes through the JSON escape; numbers and switches are JSON's own.
#include "modules/scan/PageEncoding.h"
#include "modules/scan/ScanSettings.h"

#include <string>

std::string ScanErrorAnswer(const ScanError& error);
// {"device":…, "resolutions":[…] or {"min":…, "max":…, "step":…}, "colorModes":[…],
// "sources":[…], "duplex":…, "maxPageSize":{"width":…, "height":…}} with millimetres.
std::string CapabilitiesAnswer(const ScanDeviceCapabilities& caps);
// {"format":"jpeg", "width":…, "height":…, "data":"<Base64>"}
std::string PageAnswer(const EncodedPage& page, PageFormat eFormat);
// {"format":"pdf", "pages":…, "data":"<Base64>"}, then "stopped" and "message" when the document
// ended before its last page (a document without pages is an error instead). The answer's length for a document of
// nPdfBytes bytes is at most nPdfBytes * 4 / 3 + DocumentAnswerOverhead().
std::string DocumentAnswer(const std::string& strPdf, int nPages, const std::string& strStopped,
                           const std::string& strMessage);
std::size_t DocumentAnswerOverhead();
