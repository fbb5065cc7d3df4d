/*
 * Reads version strings from the program's version resource and formats them for display. Both
 * getters fetch through QueryVersionString, tidy the number with NormalizeVersionText and keep the
 * finished text in a member for later calls.
 */
#include "platform/AppVersionInfo.h"

#include "platform/Resources.h"
#include "platform/Text.h"

#include <cstdio>

std::string CAppVersionInfo::GetProductVersion()
{
    // Empty doubles as "not read yet", so a failed lookup is tried again on the next call.
    if (m_strProductVersion.empty()) {
        m_strProductVersion = NormalizeVersionText(QueryVersionString(nullptr, "ProductVersion"));
    }
    return m_strProductVersion;
}

std::string CAppVersionInfo::GetVersionText()
{
    // The fixed words make this text non-empty even when the lookups fail, so it is built once.
    if (m_strVersionText.empty()) {
        m_strVersionText = "Version " + NormalizeVersionText(QueryVersionString(nullptr, "FileVersion")) + " (Build " +
                           QueryVersionString(nullptr, "SpecialBuild") + ")";
    }
    return m_strVersionText;
}

std::string CAppVersionInfo::QueryVersionString(const char* pszModule, const std::string& strName)
{
    std::string strResult;
    (void)pszModule;  // the program carries one set of resources
    std::string_view resource;
    if (!FindResourceBytes(RT_VERSION, 1, resource)) {
        return strResult;
    }
    char subBlock[256];
    std::string translation;
    // The four bytes are two little-endian words, language then code page: 09 04 B0 04 gives
    // 0x0409 and 0x04B0, hence the key part 040904B0.
    if (VerQueryValue(resource, "\\VarFileInfo\\Translation", translation) && translation.size() == 4) {
        auto byte = [&](int i) { return static_cast<unsigned char>(translation[static_cast<std::size_t>(i)]); };
        unsigned lang = byte(0) | (byte(1) << 8);
        unsigned codePage = byte(2) | (byte(3) << 8);
        std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%02X%02X%02X%02X\\%s", (lang >> 8) & 0xFF,
                      lang & 0xFF, (codePage >> 8) & 0xFF, codePage & 0xFF, strName.c_str());
    } else {
        // Without a usable translation entry, the user's language is tried with code page 04B0
        // (Unicode).
        std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04X04B0\\%s", GetUserDefaultLangID(),
                      strName.c_str());
    }
    std::string value;
    if (VerQueryValue(resource, subBlock, value)) {
        strResult = value;
    }
    return strResult;
}

namespace {
}  // namespace

// "1, 0, 2, 7" becomes "1.0.2.7": every comma turns into a dot and the blanks around the parts go.
std::string CAppVersionInfo::NormalizeVersionText(const std::string& strText)
{
    std::string text = strText;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    // Text without commas keeps its leading blanks; the loop above took off the trailing ones.
    if (text.find(',') == std::string::npos) {
        return text;
    }
    std::string result;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // The last part runs to the end of the text. An empty part still gets its dot: "1,,2"
        // gives "1..2".
        std::string part(TrimWhiteSpace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        result += part;
        if (comma == std::string::npos) {
            break;
        }
        result += '.';
        start = comma + 1;
    }
    return result;
}
