#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(Process, TheModulePathIsTheRunningProgramsInsideItsFolder)
{
    const std::string strPath = GetModuleFilePath();
    const std::string strFolder = GetModuleFolder();
    ASSERT_FALSE(strFolder.empty());
    EXPECT_EQ(strFolder.back(), '\\');
    EXPECT_EQ(strPath.rfind(strFolder, 0), 0u);
    EXPECT_EQ(std::filesystem::path(strPath).filename().string(), "tests_platform.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(strPath));
}

TEST(Process, TheApplicationDataFolderIsTheUsersRoamingFolder)
{
    std::string strFolder;
    ASSERT_TRUE(GetAppDataFolder(strFolder));
    EXPECT_TRUE(std::filesystem::is_directory(strFolder)) << strFolder;
    const std::filesystem::path folder(strFolder);
    EXPECT_EQ(folder.filename().string(), "Roaming") << strFolder;
    EXPECT_EQ(folder.parent_path().filename().string(), "AppData") << strFolder;
}

// A second guard of the same name, while the first lives, finds it; once both are gone the name
// is free again. The name is this test's own, so a running Zavo does not disturb it.
TEST(Process, ANamedMutexThatExistsIsReported)
{
    const std::string strName = "ZavoTest-" + std::to_string(std::filesystem::hash_value(GetModuleFilePath()));
    DWORD dwFirst = 1, dwSecond = 0, dwAgain = 1;
    {
        CNamedMutex first(strName, dwFirst);
        CNamedMutex second(strName, dwSecond);
    }
    CNamedMutex again(strName, dwAgain);
    EXPECT_EQ(dwFirst, 0u);
    EXPECT_EQ(dwSecond, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dwAgain, 0u);
}

}  // namespace
