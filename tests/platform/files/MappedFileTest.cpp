/*
 * Opens small files through the mapping class and checks their bytes, size and error codes. Each
 * test writes into a fresh temporary folder that the fixture removes. The data pointer must be
 * null after Close and after a refused open.
 */
#include "platform/files/MappedFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strFolder = MakeTempFolder("zavo-mapped-").string();
        ASSERT_FALSE(m_strFolder.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_strFolder + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before Open sees the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_strFolder;
};

TEST_F(MappedFileTest, MapsTheFileBytes)
{
    // The explicit length of 9 keeps the zero byte and what follows it.
    const std::string bytes("BM\0\x01 page", 9);
    CMappedFile file;
    ASSERT_TRUE(file.Open(Write("page.bmp", bytes)));
    ASSERT_EQ(file.GetSize(), bytes.size());
    EXPECT_EQ(std::memcmp(file.GetData(), bytes.data(), bytes.size()), 0);
    file.Close();
    EXPECT_EQ(file.GetData(), nullptr);
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST_F(MappedFileTest, EmptyFileHasNoBytes)
{
    CMappedFile file;
    ASSERT_TRUE(file.Open(Write("empty.bmp", "")));
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST_F(MappedFileTest, MissingFileAndFolderAreRefused)
{
    CMappedFile file;
    EXPECT_FALSE(file.Open(m_strFolder + "/missing.bmp"));
    EXPECT_EQ(file.GetLastError(), ENOENT);
    EXPECT_FALSE(file.Open(m_strFolder));
    EXPECT_EQ(file.GetLastError(), EISDIR);
    EXPECT_EQ(file.GetData(), nullptr);
}

}  // namespace
