/*
 * Checks that the error pages and the deleted-file page together use exactly the type 23 ids
 * listed in the resource manifest, with no id used twice.
 */
#include "http/CannedPages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The ids of the HTML pages the program embeds (type 23 in res/resources.txt).
std::set<unsigned> EmbeddedPageIds()
{
    // If the manifest cannot be opened, the set stays empty and the comparison fails.
    std::ifstream manifest(std::string(ZAVO_TEST_SOURCE_DIR) + "/res/resources.txt");
    std::set<unsigned> ids;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        unsigned nType = 0;
        unsigned nId = 0;
        // A line that does not begin with two numbers is skipped.
        if (fields >> nType >> nId && nType == 23) {
            ids.insert(nId);
        }
    }
    return ids;
}

TEST(CannedPages, EveryEmbeddedPageIsInTheTableAndNoOtherIs)
{
    std::set<unsigned> table{kFileDeletedPageId};
    for (const CannedPage& page : kErrorPages) {
        EXPECT_TRUE(table.insert(page.nResourceId).second) << page.nStatus << " shares a page";
    }
    EXPECT_EQ(EmbeddedPageIds(), table);
}

}  // namespace
