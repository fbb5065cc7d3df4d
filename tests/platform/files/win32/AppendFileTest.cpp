#include "platform/ActionLog.h"
#include "platform/files/AppendFile.h"
#include "platform/process/Process.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Entries land at the end whoever else writes, and the open file can be renamed and checked for:
// the log does both when it reaches its size limit.
TEST(AppendFile, EntriesGoToTheEndAndTheOpenFileCanBeRenamed)
{
    const std::filesystem::path dir = MakeTempFolder("zavo-append-");
    ASSERT_FALSE(dir.empty());
    const std::string path = (dir / "log.txt").string();
    CAppendFile file;
    CAppendFile other;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(other.Open(path));
    ASSERT_TRUE(file.Append("first\n"));
    ASSERT_TRUE(other.Append("second\n"));
    ASSERT_TRUE(file.Append("third\n"));
    EXPECT_EQ(ReadFile(path), "first\nsecond\nthird\n");
    EXPECT_EQ(file.GetSize(), 19u);
    EXPECT_TRUE(file.IsAt(path));
    other.Close();

    int nError = 0;
    ASSERT_TRUE(ReplaceFile(path, path + ".old", nError)) << nError;
    EXPECT_FALSE(file.IsAt(path));
    EXPECT_TRUE(file.IsAt(path + ".old"));
    ASSERT_TRUE(file.Truncate());
    EXPECT_EQ(ReadFile(path + ".old"), "");
    file.Close();

    CAppendFile folder;
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(folder.Open((dir / "folder").string()));
    EXPECT_FALSE(folder.IsOpen());
    std::filesystem::remove_all(dir);
}

// The log in the user's roaming folder starts again past its limit, the full file kept beside it.
TEST(ActionLog, PastTheSizeLimitTheFullLogIsKeptBesideTheNewOne)
{
    std::string strFolder;
    ASSERT_TRUE(GetAppDataFolder(strFolder));
    const std::filesystem::path log = std::filesystem::path(strFolder) / "Zavo-Log.txt";
    const std::filesystem::path older = std::filesystem::path(strFolder) / "Zavo-Log.1.txt";
    std::filesystem::remove(log);
    std::filesystem::remove(older);
    SetActionLogSizeLimit(700);  // entries 0 to 5 fill it, once
    ASSERT_TRUE(OpenActionLog());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(LogInfo("entry " + std::to_string(i) + " " + std::string(80, 'x')));
    }
    SetActionLogSizeLimit(kActionLogSizeLimit);
    const std::string full = ReadFile(older);
    const std::string current = ReadFile(log);
    EXPECT_NE(full.find("entry 0 "), std::string::npos);
    EXPECT_EQ(current.find("entry 0 "), std::string::npos);
    EXPECT_NE(current.find("entry 9 "), std::string::npos);
    EXPECT_NE(current.find("****************** Zavo Desktop Client started"), std::string::npos);
    EXPECT_NE(full.find("entry 5 "), std::string::npos);
    EXPECT_LE(current.size(), 700u);
}

}  // namespace
