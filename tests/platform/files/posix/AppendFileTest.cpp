#include "platform/files/AppendFile.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace {

// A file-size limit stands in for a full disk: a write past it is short or fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t nBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = nBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(AppendFile, AnEntryIsWholeOrAbsentAndTheNextOneIsTriedAgain)
{
    TempDir dir;
    const std::string path = dir.Path() + "/log.txt";
    CAppendFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Append("first\n"));
    {
        FileSizeLimit full(10);  // room for 4 more bytes: the write is short
        EXPECT_FALSE(file.Append("second entry\n"));
        EXPECT_EQ(ReadWholeFile(path), "first\n");
        FileSizeLimit none(6);  // no room at all: the write fails
        EXPECT_FALSE(file.Append("third\n"));
        EXPECT_EQ(ReadWholeFile(path), "first\n");
    }
    EXPECT_TRUE(file.Append("fourth\n"));
    EXPECT_EQ(ReadWholeFile(path), "first\nfourth\n");
    EXPECT_EQ(file.GetSize(), 13u);
    EXPECT_TRUE(file.IsAt(path));

    int nError = 0;
    ASSERT_TRUE(ReplaceFile(path, path + ".old", nError));
    EXPECT_FALSE(file.IsAt(path));
    EXPECT_TRUE(file.IsAt(path + ".old"));
}

}  // namespace
