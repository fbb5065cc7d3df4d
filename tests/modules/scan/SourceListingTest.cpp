/*
 * Checks how two lists of scanner names merge into one listing, and that a listed name leads back
 * to its source. Each row of a table gives both input lists and the exact entries expected, in
 * order. One parameterised test merges the lists, compares the entries field by field and looks
 * every listed name up again.
 */
#include "modules/scan/SourceListing.h"

#include <gtest/gtest.h>

namespace {

struct ListingCase {
    const char* pszName;
    std::vector<std::string> first;
    std::vector<std::string> second;
    // Per entry: the unique name shown, the name its own side uses, and true when it comes from
    // the second list.
    std::vector<ListedSource> expected;
};

// In TheFirstAloneIsListedAsItGivesThem the second list's only name is already in the first, so
// nothing of it remains and the first's duplicates stay unnumbered. One remaining second source,
// as in the next row, is enough to turn the repeat into "Canon X #2".
const ListingCase kCases[] = {
    {"BothManagersSourcesInTheirOrder",
     {"Zavo Flatbed", "Zavo Feeder"},
     {"Canon LiDE 110", "WIA-HP Smart Tank"},
     {{"Zavo Flatbed", "Zavo Flatbed", false},
      {"Zavo Feeder", "Zavo Feeder", false},
      {"Canon LiDE 110", "Canon LiDE 110", true},
      {"WIA-HP Smart Tank", "WIA-HP Smart Tank", true}}},
    {"ASourceBothSeeIsTheFirstsOnce",
     {"Epson V39"},
     {"Epson V39", "Canon LiDE 110"},
     {{"Epson V39", "Epson V39", false}, {"Canon LiDE 110", "Canon LiDE 110", true}}},
    {"TwoOfOneNameOnTheSecondSideAreToldApart",
     {},
     {"Canon X", "Canon X"},
     {{"Canon X [32-bit]", "Canon X", true}, {"Canon X [32-bit] #2", "Canon X", true}}},
    {"TheFirstAloneIsListedAsItGivesThem",
     {"Canon X", "Canon X"},
     {"Canon X"},
     {{"Canon X", "Canon X", false}, {"Canon X", "Canon X", false}}},
    {"WithTheSecondsTheFirstsAreMadeUniqueToo",
     {"Canon X", "Canon X"},
     {"Epson V39"},
     {{"Canon X", "Canon X", false}, {"Canon X #2", "Canon X", false}, {"Epson V39", "Epson V39", true}}},
    {"OnlyTheSecond", {}, {"Canon LiDE 110"}, {{"Canon LiDE 110", "Canon LiDE 110", true}}},
    {"NeitherHasAny", {}, {}, {}},
};

class SourceListing : public ::testing::TestWithParam<ListingCase> { };

TEST_P(SourceListing, MergesIntoUniqueNamesThatLeadBack)
{
    const ListingCase& c = GetParam();
    const std::vector<ListedSource> listing = MergeSourceLists(c.first, c.second);
    // Fatal, because the loop indexes c.expected by the listing's size.
    ASSERT_EQ(listing.size(), c.expected.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(listing[i].strListed, c.expected[i].strListed) << i;
        EXPECT_EQ(listing[i].strName, c.expected[i].strName) << i;
        EXPECT_EQ(listing[i].bSecond, c.expected[i].bSecond) << i;
        // Two entries may share a listed name; either may be found, as they agree in the fields
        // compared.
        const ListedSource* pFound = FindListedSource(listing, listing[i].strListed);
        ASSERT_NE(pFound, nullptr);
        EXPECT_EQ(pFound->strName, listing[i].strName);
        EXPECT_EQ(pFound->bSecond, listing[i].bSecond);
    }
    EXPECT_EQ(FindListedSource(listing, "No Such Scanner"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceListing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
