#include "modules/scan/SourceListing.h"

#include "twain/UniqueSourceNames.h"

#include <algorithm>

namespace {
// What tells a 32-bit source from another of its name in the listing.
constexpr const char* kSecondTail = "32-bit";
}  // namespace

std::vector<ListedSource> MergeSourceLists(const std::vector<std::string>& first,
                                           const std::vector<std::string>& second)
{
    std::vector<ListedSource> listing;
    std::vector<SourceNameParts> parts;
    for (const std::string& strName : first) {
        listing.push_back(ListedSource{strName, strName, false});
        parts.push_back(SourceNameParts{strName, ""});
    }
    for (const std::string& strName : second) {
        if (std::find(first.begin(), first.end(), strName) != first.end()) {
            continue;  // the first manager reaches it too
        }
        listing.push_back(ListedSource{strName, strName, true});
        parts.push_back(SourceNameParts{strName, kSecondTail});
    }
    if (listing.size() == first.size()) {
        return listing;  // the first manager's listing alone, as it has always been given
    }
    const std::vector<std::string> unique = MakeUniqueSourceNames(parts);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        listing[i].strListed = unique[i];
    }
    return listing;
}

const ListedSource* FindListedSource(const std::vector<ListedSource>& listing, const std::string& strListed)
{
    const auto it = std::find_if(listing.begin(), listing.end(),
                                 [&](const ListedSource& source) { return source.strListed == strListed; });
    return it == listing.end() ? nullptr : &*it;
}
