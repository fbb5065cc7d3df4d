/*
 * Translates a product type number into an edition text by searching a constant table from top to
 * bottom. The result is never empty, since a number without a row gets a fallback text. SystemInfo
 * depends on that: its GetEditionName takes a non-empty product edition as the sign that this
 * text, and not its own edition code, is to be used.
 */
#include "modules/info/ProductEdition.h"

namespace {
// Rows are matched by equality, so their order does not matter, but each number should appear
// once: of two rows with the same number only the first would be found.
struct ProductEdition {
    DWORD dwProductType;
    const char* pszName;
};

// The product types Windows 8 to 11 and Server 2012 to 2025 report, by their published values.
const ProductEdition kProductEditions[] = {
    {0x01, "Ultimate Edition"},
    {0x02, "Home Basic Edition"},
    {0x03, "Home Premium Edition"},
    {0x04, "Enterprise Edition"},
    {0x05, "Home Basic N Edition"},
    {0x06, "Business Edition"},
    {0x07, "Standard Server Edition"},
    {0x08, "Datacenter Server Edition"},
    {0x09, "Small Business Server Edition"},
    {0x0A, "Enterprise Server Edition"},
    {0x0B, "Starter Edition"},
    {0x0C, "Datacenter Server Core Edition"},
    {0x0D, "Standard Server Core Edition"},
    {0x0E, "Enterprise Server Core Edition"},
    {0x10, "Business N Edition"},
    {0x11, "Web Server Edition"},
    {0x12, "Cluster Server Edition"},
    {0x13, "Home Server Edition"},
    {0x14, "Storage Server Express Edition"},
    {0x15, "Storage Server Standard Edition"},
    {0x16, "Storage Server Workgroup Edition"},
    {0x17, "Storage Server Enterprise Edition"},
    {0x19, "Small Business Server Premium Edition"},
    {0x1A, "Home Premium N Edition"},
    {0x1B, "Enterprise N Edition"},
    {0x1C, "Ultimate N Edition"},
    {0x1D, "Web Server Core Edition"},
    {0x2A, "Hyper-V Server Edition"},
    {0x2F, "Starter N Edition"},
    {0x30, "Pro Edition"},
    {0x31, "Pro N Edition"},
    {0x48, "Enterprise Evaluation Edition"},
    {0x4F, "Standard Server Evaluation Edition"},
    {0x50, "Datacenter Server Evaluation Edition"},
    {0x62, "Home N Edition"},
    {0x63, "Home China Edition"},
    {0x64, "Home Single Language Edition"},
    {0x65, "Home Edition"},
    {0x67, "Pro with Media Center Edition"},
    {0x79, "Education Edition"},
    {0x7A, "Education N Edition"},
    {0x7D, "Enterprise LTSC Edition"},
    {0x7E, "Enterprise N LTSC Edition"},
    {0xA1, "Pro for Workstations Edition"},
    {0xA2, "Pro N for Workstations Edition"},
    {0xA4, "Pro Education Edition"},
    {0xA5, "Pro Education N Edition"},
    {0xAF, "Enterprise Multi-Session Edition"},
    {0xBC, "IoT Enterprise Edition"},
};
}  // namespace

std::string ProductEditionName(DWORD dwProductType)
{
    // For example, 0x30 stops at "Pro Edition". 0 has no row and falls through to the text below,
    // which is how SystemInfo's DecideProductEdition, passing 0 after a failed query, ends up with
    // "unknown Edition".
    for (const ProductEdition& row : kProductEditions) {
        if (row.dwProductType == dwProductType) {
            return row.pszName;
        }
    }
    return "unknown Edition";
}
