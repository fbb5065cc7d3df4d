// Which manager the Windows session loads: the 64-bit one first, always from the system's folders
// by full path, or exactly the library the setting names.
#include "modules/scan/TwainHost.h"

#include "platform/files/SystemFolders.h"
#include "platform/SystemMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(TwainHostTest, TriesTheSixtyFourBitManagerFirstFromTheSystemsFolders)
{
    const std::string strSystem = GetSystemLibraryFolder(), strRoot = GetSystemRootFolder();
    ASSERT_FALSE(strSystem.empty());
    ASSERT_FALSE(strRoot.empty());
    EXPECT_EQ(strSystem.back(), '\\');
    EXPECT_EQ(
        CTwainHost::ManagerCandidates(""),
        (std::vector<std::string>{strSystem + "TWAINDSM.DLL", strSystem + "TWAIN_32.DLL", strRoot + "TWAIN_32.DLL"}));
}

TEST(TwainHostTest, TheSettingNamesTheOneLibrary)
{
    EXPECT_EQ(CTwainHost::ManagerCandidates("D:\\Scanners\\TWAINDSM.DLL"),
              (std::vector<std::string>{"D:\\Scanners\\TWAINDSM.DLL"}));
}

TEST(TwainHostTest, AnAttachedHostHasASystemWindowForTheManagerAndTheSource)
{
    CTwainHost host;
    ASSERT_TRUE(host.Attach(HWND_NONE, [](TW_MEMREF) { return false; }));
    ASSERT_NE(host.GetEventWindow(), nullptr);
    // DAT_PARENT's data points to the window handle itself.
    EXPECT_EQ(*static_cast<TW_HANDLE*>(host.GetParentData()), host.GetEventWindow());
    host.Detach();
    EXPECT_EQ(host.GetEventWindow(), nullptr);
}

TEST(TwainHostTest, ASessionWindowOfTheSystemsOwnIsTheParentItself)
{
    CSystemMessageWindow window;  // as the session's window is where our windows are the system's
    ASSERT_NE(window.GetHandle(), 0u);
    CTwainHost host;
    ASSERT_TRUE(host.Attach(window.GetHandle(), [](TW_MEMREF) { return false; }));
    EXPECT_EQ(host.GetEventWindow(), reinterpret_cast<TW_HANDLE>(window.GetHandle()));
    EXPECT_FALSE(IsSystemWindowOfThisThread(0x100)) << "one of our own windows' handles";
}

}  // namespace
