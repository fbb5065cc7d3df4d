/*
 * Makes a copy of a text that is cut to a limit and keeps no control characters.
 */
#include "http/LogSafeText.h"

std::string LogSafeText(const std::string& strText, std::size_t nLimit)
{
    const std::size_t nKept = strText.size() < nLimit ? strText.size() : nLimit;
    std::string strOut = strText.substr(0, nKept);
    for (char& c : strOut) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would become '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    if (nKept < strText.size()) {
        strOut += "...[cut " + std::to_string(strText.size() - nKept) + " bytes]";
    }
    return strOut;
}
