/*
 * Reads a small ini file through the profile class and checks strings, numbers, defaults and
 * section names. The fixture writes the file into a temporary folder and puts the working
 * directory back afterwards, since one test changes it. SetPath selects the file for the calls
 * that follow; a missing file shows as defaults or an empty list.
 */
#include "platform/files/Profile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The system's profile functions read the file: values, defaults, numbers, and a path given
// without a folder is the current folder's file (not one in the Windows folder).
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = MakeTempFolder("zavo-profile-");
        ASSERT_FALSE(m_folder.empty());
        std::ofstream(m_folder / "zavo.ini") << "[Gateway]\r\nEndpointHostName=local.example.test\r\n"
                                                "Empty=\r\n[Scan]\r\nWaitSeconds=0x10\r\nBad=x\r\n";
        m_previous = std::filesystem::current_path();
    }
    void TearDown() override
    {
        // Leaves the folder first, because Windows does not remove a directory that is a process's
        // current one.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ProfileTest, ValuesDefaultsAndNumbers)
{
    CProfile profile;
    profile.SetPath((m_folder / "zavo.ini").string());
    EXPECT_EQ(profile.GetProfileString("Gateway", "EndpointHostName", "d"), "local.example.test");
    // A key that is present without a value gives the empty string, not the default.
    EXPECT_EQ(profile.GetProfileString("Gateway", "Empty", "d"), "");
    // The system function strips trailing blanks from a default; the caller must still get both
    // spaces back.
    EXPECT_EQ(profile.GetProfileString("Gateway", "Missing", "d  "), "d  ");
    EXPECT_EQ(profile.GetProfileString("Nowhere", "EndpointHostName", "d"), "d");
    // 0x10 is read as hexadecimal, hence 16; the unreadable "x" below gives the default 180 and
    // not 0.
    EXPECT_EQ(profile.GetProfileInt("Scan", "WaitSeconds", 180), 16);
    EXPECT_EQ(profile.GetProfileInt("Scan", "Bad", 180), 180);
    EXPECT_EQ(profile.GetProfileInt("Scan", "Missing", 180), 180);
}

TEST_F(ProfileTest, ARelativePathIsTheCurrentFoldersFileAndAMissingFileGivesDefaults)
{
    std::filesystem::current_path(m_folder);
    CProfile profile;
    profile.SetPath("zavo.ini");
    EXPECT_EQ(profile.GetProfileString("Gateway", "EndpointHostName", "d"), "local.example.test");
    profile.SetPath((m_folder / "missing.ini").string());
    EXPECT_EQ(profile.GetProfileString("Gateway", "EndpointHostName", "d"), "d");
}

// Firefox's profiles.ini is read by its section names: every one, in the file's order.
TEST_F(ProfileTest, SectionNamesInTheFilesOrderAndNoneForAMissingFile)
{
    CProfile profile;
    profile.SetPath((m_folder / "zavo.ini").string());
    EXPECT_EQ(profile.GetSectionNames(), (std::vector<std::string>{"Gateway", "Scan"}));
    profile.SetPath((m_folder / "missing.ini").string());
    EXPECT_TRUE(profile.GetSectionNames().empty());
}

}  // namespace
