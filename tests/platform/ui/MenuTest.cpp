/*
 * Checks menus built from resources and from text, the rules for default items, and the messages
 * for malformed text. LoadFromText reads one entry a line; popup opens a level and end closes it.
 * A pop-up is a menu of its own, reached with GetSubMenu, and keeps its own default item.
 */
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

namespace {

TEST(Menu, TheTrayMenuResourceLoads)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(118));
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetItems()[0].strText, "_POPUP_");
    const CMenu* pPopup = menu.GetSubMenu(0);
    ASSERT_NE(pPopup, nullptr);
    ASSERT_EQ(pPopup->GetMenuItemCount(), 3);
    EXPECT_EQ(pPopup->GetItems()[0].nID, 57670u);
    EXPECT_TRUE(pPopup->GetItems()[1].bSeparator);
    EXPECT_EQ(pPopup->GetItems()[2].nID, 32777u);
    // -1 means that no default item is set.
    EXPECT_EQ(pPopup->GetMenuDefaultItem(false, true), -1);
}

TEST(Menu, TheFrameMenuHasThreePopups)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(124));
    ASSERT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_EQ(menu.GetSubMenu(1)->GetItems()[0].nID, 40008u);
    EXPECT_FALSE(CMenu().LoadMenu(4242));
}

TEST(Menu, DefaultItemByCommandByPositionAndThroughPopups)
{
    CMenu menu;
    std::string err;
    // Inside the pop-up, A has position 0, the separator 1 and B 2; positions count separators.
    ASSERT_TRUE(menu.LoadFromText("popup P\nitem 5 A\nseparator\nitem 6 B\nend\n", err)) << err;
    CMenu* pPopup = menu.GetSubMenu(0);
    EXPECT_TRUE(pPopup->SetMenuDefaultItem(6, false));
    // The first argument picks the answer: false gives the command id, true the position. B is
    // therefore 6 here and 2 below.
    EXPECT_EQ(pPopup->GetMenuDefaultItem(false, false), 6);
    EXPECT_EQ(pPopup->GetMenuDefaultItem(true, false), 2);
    // The second argument says that the number is a position, so 0 selects A, whose id is 5.
    EXPECT_TRUE(pPopup->SetMenuDefaultItem(0, true));
    EXPECT_EQ(pPopup->GetMenuDefaultItem(false, false), 5);
    EXPECT_FALSE(pPopup->SetMenuDefaultItem(1, true));  // a separator cannot be the default
    // The refused call has also cleared the earlier default: A is no longer it.
    EXPECT_EQ(pPopup->GetMenuDefaultItem(false, false), -1);
    // A default pop-up leads to its own default item.
    pPopup->SetMenuDefaultItem(5, false);
    EXPECT_TRUE(menu.SetMenuDefaultItem(0, true));
    // The second argument follows a default pop-up down to its own default. Without it, as below,
    // the pop-up has no command id to return and the answer is -1.
    EXPECT_EQ(menu.GetMenuDefaultItem(false, true), 5);
    EXPECT_EQ(menu.GetMenuDefaultItem(false, false), -1);
}

struct BadMenu {
    const char* name;
    const char* text;
    const char* error;
};

class MalformedMenu : public ::testing::TestWithParam<BadMenu> { };

TEST_P(MalformedMenu, IsRefusedWithItsLine)
{
    CMenu menu;
    std::string err;
    EXPECT_FALSE(menu.LoadFromText(GetParam().text, err));
    EXPECT_EQ(err, GetParam().error);
    // Nothing of a refused text remains, not even items read before the bad line, such as the
    // first one of stray_end.
    EXPECT_FALSE(menu.IsLoaded());
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedMenu,
                         ::testing::Values(BadMenu{"unclosed", "popup P\nitem 1 A\n", "line 3: pop-up without end"},
                                           BadMenu{"stray_end", "item 1 A\nend\n", "line 2: end without pop-up"},
                                           BadMenu{"bad_id", "popup P\nitem x1 A\nend\n", "line 2: bad command id"},
                                           BadMenu{"zero_id", "popup P\nitem 0 A\nend\n", "line 2: bad command id"},
                                           BadMenu{"no_text", "popup P\nitem 7\nend\n", "line 2: item without text"},
                                           BadMenu{"unknown", "# c\n\nmenuitem 1 A\n", "line 3: unknown keyword"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
