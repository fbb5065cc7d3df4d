#include "twain/UniqueSourceNames.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// A shortened model part keeps this much; of a tail that does not fit beside it only its end is
// shown: device names differ at their end (the device number, the serial number) more often
// than at their start (the backend, the host).
constexpr std::size_t kShortestModel = 14;
constexpr const char* kCutMark = "..";

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of strText within nLength bytes, never ending inside a UTF-8 character.
std::string Head(const std::string& strText, std::size_t nLength)
{
    if (strText.size() <= nLength) {
        return strText;
    }
    std::size_t n = nLength;
    while (n > 0 && IsContinuationByte(strText[n])) {
        --n;
    }
    std::string strHead = strText.substr(0, n);
    while (!strHead.empty() && strHead.back() == ' ') {
        strHead.pop_back();
    }
    return strHead;
}

// The end of strText within nLength bytes, never starting inside a UTF-8 character.
std::string End(const std::string& strText, std::size_t nLength)
{
    if (strText.size() <= nLength) {
        return strText;
    }
    std::size_t n = strText.size() - nLength;
    while (n < strText.size() && IsContinuationByte(strText[n])) {
        ++n;
    }
    return strText.substr(n);
}

// strName with strSuffix after it, the name shortened so that the whole fits.
std::string WithSuffix(const std::string& strName, const std::string& strSuffix, std::size_t nLength)
{
    if (strSuffix.size() >= nLength) {
        return Head(strSuffix, nLength);
    }
    return Head(strName, nLength - strSuffix.size()) + strSuffix;
}

std::string WithTail(const SourceNameParts& source, std::size_t nLength)
{
    const std::string strWhole = source.strName + " [" + source.strTail + "]";
    if (strWhole.size() <= nLength) {
        return strWhole;
    }
    // The model part keeps a readable start; the tail gets the rest, its end first, from a
    // separator on where it has one ("net:127.0.0.1:test:1" shows as "..test:1").
    const std::size_t nBrackets = 3;
    const std::size_t nModel = std::min(source.strName.size(), kShortestModel);
    const std::size_t nRoom = nLength > nModel + nBrackets ? nLength - nModel - nBrackets : 0;
    std::string strTail = source.strTail;
    if (strTail.size() > nRoom) {
        const std::size_t nMark = std::string(kCutMark).size();
        strTail = End(source.strTail, nRoom > nMark ? nRoom - nMark : 0);
        const std::size_t nSeparator = strTail.find(':');
        if (nSeparator != std::string::npos && nSeparator + 1 < strTail.size()) {
            strTail.erase(0, nSeparator + 1);
        }
        strTail = kCutMark + strTail;
    }
    return WithSuffix(source.strName, " [" + strTail + "]", nLength);
}

// The indexes of the names that another one shares.
std::set<std::size_t> Shared(const std::vector<std::string>& names)
{
    std::map<std::string, std::size_t> uses;
    for (const std::string& strName : names) {
        ++uses[strName];
    }
    std::set<std::size_t> shared;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (uses[names[i]] > 1) {
            shared.insert(i);
        }
    }
    return shared;
}

}  // namespace

std::vector<std::string> MakeUniqueSourceNames(const std::vector<SourceNameParts>& sources, std::size_t nLength)
{
    std::vector<std::string> names;
    for (const SourceNameParts& source : sources) {
        names.push_back(Head(source.strName, nLength));
    }
    for (std::size_t i : Shared(names)) {
        const SourceNameParts& source = sources[i];
        if (!source.strTail.empty() && source.strTail != source.strName) {
            names[i] = WithTail(source, nLength);
        }
    }
    // Still alike (no tail, or tails alike in what is shown): numbered in their order, the first
    // keeping its name, each number one that no other source has taken.
    const std::set<std::size_t> still = Shared(names);
    std::set<std::string> taken(names.begin(), names.end());
    std::map<std::string, int> seen;
    for (std::size_t i : still) {
        const std::string strBase = names[i];
        int& nSeen = seen[strBase];
        if (++nSeen == 1) {
            continue;
        }
        std::string strName;
        for (int n = nSeen;; ++n) {
            strName = WithSuffix(strBase, " #" + std::to_string(n), nLength);
            if (taken.insert(strName).second) {
                nSeen = n;
                break;
            }
        }
        names[i] = strName;
    }
    return names;
}
