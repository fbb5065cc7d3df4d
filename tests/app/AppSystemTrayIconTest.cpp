/*
 * Tests the tray icon against the headless backend, which keeps the icon a shell would show and
 * lets the tests read it back. A table test covers the mapping from shell version to feature level
 * and record size. The fixture creates a target window and a visible icon for each of its tests,
 * which then check the icon, its menu, mouse messages, a taskbar restart and removal. Two tests
 * outside the fixture create their own icon because they need a missing menu or a hidden start.
 */
#include "app/AppSystemTrayIcon.h"

#include "app/ZavoAppMainFrame.h"
#include "platform/ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One shell version with the level and the record size expected for it; name becomes part of the
// test's name.
struct ShellCase {
    const char* name;
    ShellVersion version;
    int nLevel;
    DWORD cbSize;
};

class ShellVersionTable : public ::testing::TestWithParam<ShellCase> { };

TEST_P(ShellVersionTable, LevelAndRecordSize)
{
    const ShellCase& c = GetParam();
    const int nLevel = CAppSystemTrayIcon::ShellLevelFromVersion(c.version);
    EXPECT_EQ(nLevel, c.nLevel);
    EXPECT_EQ(CAppSystemTrayIcon::NotifyIconDataSize(nLevel), c.cbSize);
}

// The first two rows differ in the build number alone, 2900 against 6000, and land on levels 2 and
// 3. Levels 3 and 4 share the size 508. The last row carries 6.1 but its flag is false, so the
// numbers are ignored and the level is 0.
INSTANTIATE_TEST_SUITE_P(Shells, ShellVersionTable,
                         ::testing::Values(ShellCase{"xp_6_0_2900", {true, 6, 0, 2900}, 2, 504},
                                           ShellCase{"vista_6_0_6000", {true, 6, 0, 6000}, 3, 508},
                                           ShellCase{"seven_6_1", {true, 6, 1, 7601}, 4, 508},
                                           ShellCase{"later_10_0", {true, 10, 0, 0}, 4, 508},
                                           ShellCase{"w2k_5_0", {true, 5, 0, 2195}, 1, 488},
                                           ShellCase{"old_4_72", {true, 4, 72, 3110}, 0, 88},
                                           ShellCase{"no_version", {false, 6, 1, 0}, 0, 88}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target window that records what the icon sends and posts to it.
class RecordingWnd : public CWnd {
public:
    // Command identifiers in order of arrival; an empty list shows that no command was sent.
    std::vector<UINT> commands;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The identifier is in the low word of wParam. The message still goes on to the base
        // class.
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The cast to a reference throws std::bad_cast when another backend is in use, so a wrong setup
// cannot pass unnoticed.
CHeadlessBackend& Headless()
{
    return dynamic_cast<CHeadlessBackend&>(GetUiBackend());
}

class TrayIcon : public ::testing::Test {
protected:
    // Declared before the icon, so the window is destroyed after the icon that refers to it.
    RecordingWnd target;
    CAppSystemTrayIcon icon;

    // A failed ASSERT here makes the framework skip the test body, so the tests can rely on an
    // icon that exists.
    void SetUp() override
    {
        ASSERT_TRUE(target.CreateWnd("target"));
        ASSERT_TRUE(icon.CreateTrayIcon(&target, IDR_TRAY_MENU, "Zavo - Ledgro Desktop Client", "", "", 0, NIIF_USER,
                                        IDI_APP_ICON, WM_TRAYNOTIFY, 0, false, false, false, 0, false, true));
        // Chosen by command identifier, not by position; the double-click test expects this
        // command.
        icon.SetDefaultMenuItem(ID_HELP, false);
    }
    // The backend outlives the fixture, so an icon left in it would upset later tests that expect
    // none.
    void TearDown() override { icon.RemoveFromTray(true); }
};

TEST_F(TrayIcon, IsAddedVisibleWithTheTooltipTheCallbackAndVersion3)
{
    auto shown = Headless().GetIcon();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->szTip, "Zavo - Ledgro Desktop Client");
    EXPECT_EQ(shown->uID, IDR_TRAY_MENU);
    EXPECT_EQ(shown->uCallbackMessage, WM_TRAYNOTIFY);
    EXPECT_EQ(shown->hWnd, target.GetSafeHwnd());
    // A visible icon is added without any state; the hidden one in the last test carries this
    // flag.
    EXPECT_EQ(shown->uFlags & NIF_STATE, 0u);
    EXPECT_EQ(shown->uVersion, NOTIFYICON_VERSION);
    EXPECT_TRUE(icon.IsAdded());
    EXPECT_FALSE(icon.IsHidden());
    EXPECT_EQ(icon.GetIconData().cbSize, 508u);  // the headless shell reports 6.1
}

TEST_F(TrayIcon, TheMenuHasHelpAsDefaultASeparatorAndExit)
{
    const CMenu* pPopup = icon.GetTrayMenu().GetSubMenu(0);
    ASSERT_NE(pPopup, nullptr);
    ASSERT_EQ(pPopup->GetMenuItemCount(), 3);
    EXPECT_EQ(pPopup->GetItems()[0].strText, "&Help");
    EXPECT_TRUE(pPopup->GetItems()[0].bDefault);
    EXPECT_TRUE(pPopup->GetItems()[1].bSeparator);
    EXPECT_EQ(pPopup->GetItems()[2].strText, "E&xit");
    EXPECT_EQ(pPopup->GetItems()[2].nID, ID_TRAY_EXIT);
    EXPECT_EQ(pPopup->GetMenuDefaultItem(false, true), static_cast<int>(ID_HELP));
}

TEST_F(TrayIcon, MessagesForAnotherIconAreNotHandled)
{
    // The double-click would send a command if the identifier matched, so the empty list below
    // shows that the identifier is checked first.
    EXPECT_EQ(icon.HandleTrayMessage(IDR_TRAY_MENU + 1, WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(icon.HandleTrayMessage(0, WM_RBUTTONUP), 0);
    EXPECT_TRUE(target.commands.empty());
}

TEST_F(TrayIcon, OtherMouseMessagesAreHandledWithoutAction)
{
    // A result of 1 means the message was for this icon, even though nothing follows from it.
    for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN}) {
        EXPECT_EQ(icon.HandleTrayMessage(IDR_TRAY_MENU, mouse), 1) << mouse;
    }
    EXPECT_TRUE(target.commands.empty());
}

TEST_F(TrayIcon, ADoubleClickSendsTheDefaultCommandToTheTarget)
{
    EXPECT_EQ(icon.HandleTrayMessage(IDR_TRAY_MENU, WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(target.commands, std::vector<UINT>{ID_HELP});
}

TEST_F(TrayIcon, TaskbarCreatedAddsTheIconAgainWithTheSameTooltip)
{
    ASSERT_GT(BroadcastMessage(RegisterWindowMessage("TaskbarCreated"), 0, 0), 0);
    // Lets the windows handle the broadcast before the icon is looked at.
    ASSERT_TRUE(PumpWaitingMessages());
    auto shown = Headless().GetIcon();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->szTip, "Zavo - Ledgro Desktop Client");
    EXPECT_TRUE(icon.IsAdded());
}

TEST_F(TrayIcon, RemovingClosesTheHelperWindowAndRemovesTheIcon)
{
    EXPECT_TRUE(icon.RemoveFromTray(true));
    EXPECT_FALSE(Headless().GetIcon().has_value());
    EXPECT_EQ(icon.GetSafeHwnd(), HWND_NONE);
    // Removal can be repeated, which TearDown relies on as it removes the icon once more.
    EXPECT_TRUE(icon.RemoveFromTray(true));  // nothing left to delete
}

TEST(TrayIconCreation, AMissingMenuFailsAndAddsNothing)
{
    RecordingWnd target;
    ASSERT_TRUE(target.CreateWnd("target"));
    CAppSystemTrayIcon icon;
    // The identifier 4242 stands for a menu that does not exist; creation must fail before the
    // shell gets an icon.
    EXPECT_FALSE(icon.CreateTrayIcon(&target, 4242, "tip", "", "", 0, NIIF_USER, IDI_APP_ICON, WM_TRAYNOTIFY, 0, false,
                                     false, false, 0, false, true));
    EXPECT_FALSE(icon.IsAdded());
    EXPECT_FALSE(Headless().GetIcon().has_value());
}

TEST(TrayIconCreation, AHiddenIconComesBackHiddenAfterATrayRestart)
{
    RecordingWnd target;
    ASSERT_TRUE(target.CreateWnd("target"));
    CAppSystemTrayIcon icon;
    // The last argument is false here and true in the fixture: it decides whether the icon starts
    // visible.
    ASSERT_TRUE(icon.CreateTrayIcon(&target, IDR_TRAY_MENU, "tip", "", "", 0, NIIF_USER, IDI_APP_ICON, WM_TRAYNOTIFY, 0,
                                    false, false, false, 0, false, false));
    EXPECT_TRUE(icon.IsHidden());
    EXPECT_EQ(icon.RecreateTrayIcon(), 0);
    auto shown = Headless().GetIcon();
    ASSERT_TRUE(shown.has_value());
    // NIF_STATE marks dwState as meaningful, so both the flag and the hidden bit are checked.
    EXPECT_NE(shown->uFlags & NIF_STATE, 0u);
    EXPECT_EQ(shown->dwState & NIS_HIDDEN, NIS_HIDDEN);
    icon.RemoveFromTray(true);
}

}  // namespace
