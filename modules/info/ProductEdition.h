#pragma once
// The edition text of "getClientOSInformation" for a product type as GetProductInfo gives it
// (Windows 8 and later name their edition only this way).
#include "platform/Types.h"

#include <string>

// "Pro Edition" for PRODUCT_PROFESSIONAL and so on; "unknown Edition" for a type not listed.
std::string ProductEditionName(DWORD dwProductType);
