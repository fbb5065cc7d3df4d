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

// The log in the user's roaming folder starts again past its limit: the run's first full log
// is kept by itself, the later ones move up through the older files, renamed while open.
TEST(ActionLog, PastTheSizeLimitTheFullLogsAreKeptBesideTheNewOne)
{
    std::string strFolder;
    ASSERT_TRUE(GetAppDataFolder(strFolder));
    const std::filesystem::path folder(strFolder);
    const std::filesystem::path log = folder / "Zavo-Log.txt";
    const std::filesystem::path start = folder / "Zavo-Log.start.txt";
    auto older = [&](int n) { return folder / ("Zavo-Log." + std::to_string(n) + ".txt"); };
    std::filesystem::remove(log);
    std::filesystem::remove(start);
    for (int n = 1; n <= 3; ++n) {
        std::filesystem::remove(older(n));
    }
    SetActionLogSizeLimit(700);  // entries 0 to 5 fill it
    ASSERT_TRUE(OpenActionLog());
    for (int i = 0; i < 28; ++i) {
        ASSERT_TRUE(LogInfo("entry " + std::to_string(i) + " " + std::string(80, 'x')));
    }
    SetActionLogSizeLimit(kActionLogSizeLimit);
    const std::string first = ReadFile(start);
    const std::string current = ReadFile(log);
    EXPECT_NE(first.find("entry 0 "), std::string::npos);
    EXPECT_NE(first.find("entry 5 "), std::string::npos);
    EXPECT_EQ(current.find("entry 0 "), std::string::npos);
    EXPECT_NE(current.find("entry 27 "), std::string::npos);
    EXPECT_NE(current.find("****************** Zavo Desktop Client started"), std::string::npos);
    EXPECT_LE(current.size(), 700u);
    // Three later full logs (entries 6 to 23): the oldest moved up twice, the newest is the first.
    EXPECT_NE(ReadFile(older(3)).find("entry 6 "), std::string::npos);
    EXPECT_NE(ReadFile(older(1)).find("entry 20 "), std::string::npos);
    EXPECT_EQ(ReadFile(older(1)).find("entry 6 "), std::string::npos);
}

}  // namespace
