/*
 * Tests the helpers that make private folders, replace a file's content and judge whether a file
 * is fit to hold a key. Each test works on real files in a temporary folder and reads the result
 * back from the file system. The fitness test runs a table of file kinds, modes and owners through
 * both checks, since a file can pass one and fail the other.
 */
#include "platform/UserFiles.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// status follows links, so for a link this is the mode of its target.
fs::perms Mode(const std::string& strPath)
{
    return fs::status(strPath).permissions() & fs::perms::mask;
}

TEST(UserFiles, FoldersAreMadePrivateWithTheirParents)
{
    TempDir dir;
    // Mode 0750 differs from the 0700 that new folders get, so a change to the existing folder
    // would show below.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string strFolder = dir.Path() + "/data/share/zavo";
    std::string strError;
    ASSERT_TRUE(CreateUserFolders(strFolder, strError)) << strError;
    // Each level is checked, since private parents matter as much as the last folder.
    for (const std::string& strPart : {dir.Path() + "/data", dir.Path() + "/data/share", strFolder}) {
        EXPECT_EQ(Mode(strPart), fs::perms::owner_all) << strPart;
    }
    // An existing folder keeps its mode; a file in the way is an error.
    EXPECT_TRUE(CreateUserFolders(dir.Path(), strError));
    EXPECT_EQ(Mode(dir.Path()), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(dir.Path() + "/file") << "x";
    // "file" is a plain file, so nothing can be made below it.
    EXPECT_FALSE(CreateUserFolders(dir.Path() + "/file/below", strError));
    EXPECT_FALSE(strError.empty());
}

TEST(UserFiles, ReplacesContentWithTheModeAndNoLeftovers)
{
    TempDir dir;
    const std::string strPath = dir.Path() + "/key.pem";
    // The old content is longer than the new, so writing over it without cutting it off would
    // leave a tail. The wide mode set next shows that the old mode is not carried over.
    std::ofstream(strPath) << "old content that is longer";
    fs::permissions(strPath, fs::perms::all);
    std::string strError;
    ASSERT_TRUE(ReplaceFileContent(strPath, "new", 0600, strError)) << strError;
    EXPECT_EQ(ReadWholeFile(strPath), "new");
    EXPECT_EQ(Mode(strPath), fs::perms::owner_read | fs::perms::owner_write);
    // Exactly one entry in the folder: the file itself, with no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A folder that does not exist: the call fails and says why.
    EXPECT_FALSE(ReplaceFileContent(dir.Path() + "/missing/key.pem", "x", 0600, strError));
    EXPECT_NE(strError.find("missing"), std::string::npos) << strError;
}

// What a file holding a key must be for each kind of reader: the user's own is theirs alone; the
// operator's, read by every user, must not be changeable by every user.
TEST(UserFiles, FilesFitForAKeyAreTheUsersAloneOrNotEveryonesToChange)
{
    enum class EKind { File, LinkToFile, Folder, Missing };
    struct Case {
        const char* name;
        EKind kind;
        unsigned mode;
        bool bForeign;  // owned by another user (needs root to set up)
        bool bPrivate;  // IsPrivateUserFile
        bool bOperatorFit;  // IsNotWritableByEveryone
        // A fragment is enough, as the full reason may hold more, such as the path, which differs
        // in each run.
        const char* why;  // part of IsPrivateUserFile's reason
    };
    // The two verdicts part where others may read but not write: mode 0640 fails as a private file
    // and passes for the operator's. Mode 0666 fails both. A link and another user's file are
    // likewise refused only as private.
    const Case cases[] = {
        {"mode 0600", EKind::File, 0600, false, true, true, ""},
        {"mode 0400", EKind::File, 0400, false, true, true, ""},
        {"group may read", EKind::File, 0640, false, false, true, "can be read or written by other users (mode 0640)"},
        {"others may read", EKind::File, 0604, false, false, true, "(mode 0604)"},
        {"everyone may write", EKind::File, 0666, false, false, false, "(mode 0666)"},
        {"a link to a file of mode 0600", EKind::LinkToFile, 0600, false, false, true, "is a link"},
        {"another user's", EKind::File, 0600, true, false, true, "is owned by another user (uid 65534)"},
        {"a folder", EKind::Folder, 0700, false, false, false, "is not a regular file"},
        {"missing", EKind::Missing, 0, false, false, false, "cannot open"},
    };
    for (const Case& c : cases) {
        if (c.bForeign && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a file away): %s\n", c.name);
            continue;
        }
        TempDir dir;
        const std::string target = dir.Path() + "/target.pem";
        // In the link case the checks get the link, while content, mode and owner are set on the
        // target. In the other cases both names are the same.
        const std::string path = c.kind == EKind::LinkToFile ? dir.Path() + "/zavo.pem" : target;
        if (c.kind == EKind::Folder) {
            fs::create_directory(target);
        } else if (c.kind != EKind::Missing) {
            std::ofstream(target) << "key";
            if (c.kind == EKind::LinkToFile) {
                fs::create_symlink(target, path);
            }
        }
        if (c.kind != EKind::Missing) {
            // Set after the file is written, so that the umask has no part in the mode and a case
            // such as 0400 can still be filled.
            fs::permissions(target, static_cast<fs::perms>(c.mode));
        }
        // Changing the owner comes last; cases that need it were skipped above unless the test
        // runs as root.
        ASSERT_EQ(c.bForeign ? ::chown(target.c_str(), 65534, 65534) : 0, 0);
        std::string why;
        EXPECT_EQ(IsPrivateUserFile(path, why), c.bPrivate) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        std::string operatorWhy;
        EXPECT_EQ(IsNotWritableByEveryone(path, operatorWhy), c.bOperatorFit) << c.name << ": " << operatorWhy;
    }
}

}  // namespace
