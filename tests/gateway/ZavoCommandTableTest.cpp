#include "gateway/ZavoCommandTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two commands in an order that is not sorted, each answering with its own text and counting
// its calls, so a test sees which operation ran.
struct CTwoCommands {
    std::string Second()
    {
        ++nSecond;
        return "second answer";
    }
    std::string First()
    {
        ++nFirst;
        return "first answer";
    }
    int nFirst = 0;
    int nSecond = 0;
    const CZavoCommandTable<CTwoCommands> table{{"second", &CTwoCommands::Second}, {"first", &CTwoCommands::First}};
};

TEST(ZavoCommandTable, ListsItsNamesInTableOrder)
{
    EXPECT_EQ(CTwoCommands().table.List(), "{second,first}");
    EXPECT_EQ(CZavoCommandTable<CTwoCommands>({}).List(), "{}");
}

TEST(ZavoCommandTable, ServesExactlyItsCommands)
{
    struct Case {
        const char* command;
        const char* answer;  // null: not a command of the table
        int nFirst;
        int nSecond;
    };
    const std::vector<Case> cases = {
        {"first", "first answer", 1, 0},
        {"second", "second answer", 0, 1},
        {"First", nullptr, 0, 0},
        {"SECOND", nullptr, 0, 0},
        {"first ", nullptr, 0, 0},
        {"firs", nullptr, 0, 0},
        {"", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        CTwoCommands module;
        EXPECT_EQ(module.table.Has(c.command), c.answer != nullptr) << '"' << c.command << '"';
        EXPECT_EQ(module.table.Execute(module, c.command),
                  c.answer != nullptr ? c.answer : "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND")
            << '"' << c.command << '"';
        EXPECT_EQ(module.nFirst, c.nFirst) << '"' << c.command << '"';
        EXPECT_EQ(module.nSecond, c.nSecond) << '"' << c.command << '"';
    }
}

}  // namespace
