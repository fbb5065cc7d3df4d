/*
 * Checks on the real file system that user folders are created for their owner alone and that
 * replacing a file's content also sets the requested mode. Both tests work in a temporary folder
 * of their own and end with a call that must fail and explain itself in the error text.
 */
#include "platform/files/UserFiles.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::perms Mode(const std::string& strPath)
{
    return fs::status(strPath).permissions() & fs::perms::mask;
}

TEST(UserFiles, FoldersAreMadePrivateWithTheirParents)
{
    TempDir dir;
    // The group bits make a kept mode differ from the owner-only mode of new folders.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string strFolder = dir.Path() + "/data/share/zavo";
    std::string strError;
    ASSERT_TRUE(CreateUserFolders(strFolder, strError)) << strError;
    for (const std::string& strPart : {dir.Path() + "/data", dir.Path() + "/data/share", strFolder}) {
        EXPECT_EQ(Mode(strPart), fs::perms::owner_all) << strPart;
    }
    // An existing folder keeps its mode; a file in the way is an error.
    EXPECT_TRUE(CreateUserFolders(dir.Path(), strError));
    EXPECT_EQ(Mode(dir.Path()), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(dir.Path() + "/file") << "x";
    EXPECT_FALSE(CreateUserFolders(dir.Path() + "/file/below", strError));
    EXPECT_FALSE(strError.empty());
}

TEST(UserFiles, ReplacesContentWithTheModeAndNoLeftovers)
{
    TempDir dir;
    const std::string strPath = dir.Path() + "/key.pem";
    std::ofstream(strPath) << "old content that is longer";
    // Longer old content and a mode open to everyone make leftover bytes or a kept mode show up.
    fs::permissions(strPath, fs::perms::all);
    std::string strError;
    ASSERT_TRUE(ReplaceFileContent(strPath, "new", 0600, strError)) << strError;
    EXPECT_EQ(ReadWholeFile(strPath), "new");
    EXPECT_EQ(Mode(strPath), fs::perms::owner_read | fs::perms::owner_write);
    // One entry means key.pem alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A folder that does not exist: the call fails and says why.
    EXPECT_FALSE(ReplaceFileContent(dir.Path() + "/missing/key.pem", "x", 0600, strError));
    EXPECT_NE(strError.find("missing"), std::string::npos) << strError;
}

}  // namespace
