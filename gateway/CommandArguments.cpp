/*
 * Flattens a request's parameters into one text for a module and lets the module split that text
 * up again. Joining copies names and values unchanged, and parsing decodes them, so the two are
 * not mirror images.
 */
#include "gateway/CommandArguments.h"

#include "gateway/GatewayTexts.h"
#include "http/RequestText.h"

std::string JoinCommandArguments(const CStringMap& mapParams)
{
    // Copied into a std::map so that the text comes out in name order, whatever order mapParams
    // iterates in.
    const std::map<std::string, std::string> ordered(mapParams.begin(), mapParams.end());
    std::string strText;
    for (const auto& [strName, strValue] : ordered) {
        if (strName == GatewayText::kParamNamespace || strName == GatewayText::kParamCommand) {
            continue;
        }
        strText += (strText.empty() ? "" : "&") + strName + "=" + strValue;
    }
    return strText;
}

std::map<std::string, std::string> ParseCommandArguments(const std::string& strArguments)
{
    std::map<std::string, std::string> arguments;
    std::size_t nAt = 0;
    while (nAt < strArguments.size()) {
        std::size_t nEnd = strArguments.find('&', nAt);
        if (nEnd == std::string::npos) {
            nEnd = strArguments.size();
        }
        const std::string strPair = strArguments.substr(nAt, nEnd - nAt);
        const std::size_t nEquals = strPair.find('=');
        if (!strPair.empty()) {
            // Decoding happens after the split, so an encoded "&" or "=" stays inside its value.
            // "a=1&&b" gives a="1" and b="": the empty pair is skipped.
            arguments[UrlDecode(strPair.substr(0, nEquals))] =
                nEquals == std::string::npos ? std::string() : UrlDecode(strPair.substr(nEquals + 1));
        }
        nAt = nEnd + 1;
    }
    return arguments;
}
