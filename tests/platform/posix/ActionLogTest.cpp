/*
 * Drives the process-wide action log through real files: the banner at opening, whole entries from
 * many threads, rotation at a size limit, file permissions, and refusal of things that are not
 * plain files. XDG_CONFIG_HOME leads the log to a temporary folder, so it is set before
 * OpenActionLog. The open log, its size limit and the interactive flag outlive a single test; the
 * fixture therefore restores the limit, and the first test needs a process in which no log has
 * been opened.
 */
#include "platform/ActionLog.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A newline at the very end adds no extra line, while one at the start gives an empty first line:
// "\nA\n" becomes "" and "A".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The stamp is 21 characters long, 19 for date and time and 2 for the colon and space, which is
// why the tests use substr(21) to reach an entry's text.
const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2}-\d{2}:\d{2}:\d{2}: )");

}  // namespace

// The log is process-wide and opened once, so one test walks through its whole life.
TEST(ActionLog, EntriesBeforeOpeningAreDroppedThenBannerAndConcurrentEntriesAreWholeLines)
{
    char dir[] = "/tmp/zavo-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string path = std::string(dir) + "/Zavo-Log.txt";

    EXPECT_FALSE(LogInfo("before the log is open"));
    EXPECT_FALSE(LogError("also dropped"));
    // Dropped entries must not create the file either.
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    *g_bInteractiveMode = true;
    ASSERT_TRUE(OpenActionLog());

    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([i]() { LogInfo("worker entry " + std::to_string(i)); });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(LogError("Failed to start up the web server"));
    EXPECT_TRUE(LogInfo("first line\nsecond line"));

    std::vector<std::string> lines = Lines(ReadFile(path));
    // An empty line, the banner, 20 worker entries, the error and an entry of two lines make 25.
    ASSERT_EQ(lines.size(), 1u + 1u + 20u + 1u + 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_search(lines[1], kStamp));
    EXPECT_EQ(lines[1].substr(21),
              "****************** Zavo Desktop Client started in Interactive mode ***********************");
    std::vector<bool> seen(20, false);
    for (int i = 2; i < 22; ++i) {
        ASSERT_TRUE(std::regex_search(lines[i], kStamp)) << lines[i];
        // The workers' order varies, so entries are ticked off by number, which starts after the
        // stamp and the 13 characters of "worker entry ".
        int n = std::stoi(lines[i].substr(21 + std::string("worker entry ").size()));
        seen[static_cast<std::size_t>(n)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 20);
    EXPECT_EQ(lines[22].substr(21), "***Error: Failed to start up the web server");
    EXPECT_EQ(lines[23].substr(21), "first line");
    EXPECT_EQ(lines[24], "second line");  // only the first line of an entry carries the timestamp
    std::filesystem::remove_all(dir);
}

TEST(ActionLog, TimestampHasTheDocumentedShape)
{
    EXPECT_TRUE(std::regex_match(FormatLogTimestamp(), std::regex(R"(\d{4}-\d{2}-\d{2}-\d{2}:\d{2}:\d{2}: )")));
}

namespace {

const std::string kBanner =
    "****************** Zavo Desktop Client started in Interactive mode ***********************";

// Each test opens the log again, in a data folder of its own.
class ActionLogFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string Log() const { return dir.Path() + "/Zavo-Log.txt"; }
    std::string Start() const { return dir.Path() + "/Zavo-Log.start.txt"; }
    std::string Older(unsigned n) const { return dir.Path() + "/Zavo-Log." + std::to_string(n) + ".txt"; }
    // With a one-digit number the text has 88 characters, so with stamp and newline it takes 110
    // bytes of the log.
    static std::string Entry(int i) { return "entry " + std::to_string(i) + " " + std::string(80, 'x'); }
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        *g_bInteractiveMode = true;
    }
    // The limit belongs to the process, so a small one would carry over into later tests.
    void TearDown() override { SetActionLogSizeLimit(kActionLogSizeLimit); }
};

// lstat does not follow links, so a dangling link counts as existing too.
bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(ActionLogFile, PastTheSizeLimitTheLogStartsAgainWithItsBannerAndTheRunsFirstLogIsKeptByItself)
{
    SetActionLogSizeLimit(1000);
    ASSERT_TRUE(OpenActionLog());
    int i = 0;
    // The rotation is noticed only after the entry that caused it, and i has moved on by then. If
    // entry 8 rotates the log, i ends at 9: the full file closes with entry 7 (i - 2) and the new
    // one begins with entry 8 (i - 1).
    for (; i < 100 && !Exists(Start()); ++i) {
        ASSERT_TRUE(LogInfo(Entry(i)));
    }
    ASSERT_TRUE(Exists(Start()));
    EXPECT_FALSE(Exists(Older(1)));
    const std::string first = ReadWholeFile(Start());
    // The slack is one more entry, with 22 for its stamp and newline.
    EXPECT_LE(first.size(), 1000u + Entry(i).size() + 22);
    std::vector<std::string> older = Lines(first);
    ASSERT_GE(older.size(), 3u);
    EXPECT_EQ(older[0], "");
    EXPECT_EQ(older[1].substr(21), kBanner);
    EXPECT_EQ(older[2].substr(21), Entry(0));
    EXPECT_EQ(older.back().substr(21), Entry(i - 2));

    // The entry that found the log full is the new file's first, after a banner of its own.
    std::vector<std::string> current = Lines(ReadWholeFile(Log()));
    ASSERT_EQ(current.size(), 3u);
    EXPECT_EQ(current[0], "");
    EXPECT_TRUE(std::regex_search(current[1], kStamp));
    EXPECT_EQ(current[1].substr(21), kBanner);
    EXPECT_EQ(current[2].substr(21), Entry(i - 1));

    // The next full log is the newest older one; the start of the run stays where it is.
    for (int j = i; j < i + 100 && !Exists(Older(1)); ++j) {
        ASSERT_TRUE(LogInfo(Entry(j)));
    }
    ASSERT_TRUE(Exists(Older(1)));
    // Index 2 is the first entry after the empty line and the banner, here the one that began the
    // second file.
    EXPECT_EQ(Lines(ReadWholeFile(Older(1)))[2].substr(21), Entry(i - 1));
    EXPECT_EQ(ReadWholeFile(Start()), first);
}

// A flood that rotates the log many times over replaces only the oldest generation: the start
// of the run stays, the files stay bounded in number, and what they keep is the newest entries
// without a gap.
TEST_F(ActionLogFile, AFloodOfRotationsKeepsTheStartOfTheRunAndTheNewestEntriesWithoutAGap)
{
    SetActionLogSizeLimit(1000);  // about nine entries a file
    ASSERT_TRUE(OpenActionLog());
    int i = 0;
    for (; i < 100 && !Exists(Start()); ++i) {
        ASSERT_TRUE(LogInfo(Entry(i)));
    }
    const std::string start = ReadWholeFile(Start());
    // That is 300 entries for each older generation, so at about nine a file every older file is
    // replaced some thirty times.
    const int nEntries = 30 * static_cast<int>(kActionLogOlderGenerations) * 10;
    for (; i < nEntries; ++i) {
        ASSERT_TRUE(LogInfo(Entry(i)));
    }
    EXPECT_EQ(ReadWholeFile(Start()), start);
    // The two extra files are the start of the run and the current log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}),
              static_cast<long>(kActionLogOlderGenerations) + 2);

    std::vector<int> kept;
    std::vector<std::string> files;
    // The highest number is the oldest file, so counting down and adding the current log last
    // reads the entries in the order they were written.
    for (unsigned n = kActionLogOlderGenerations; n >= 1; --n) {
        files.push_back(Older(n));
    }
    files.push_back(Log());
    for (const std::string& file : files) {
        ASSERT_TRUE(Exists(file)) << file;
        std::vector<std::string> lines = Lines(ReadWholeFile(file));
        ASSERT_GE(lines.size(), 3u) << file;
        EXPECT_EQ(lines[1].substr(21), kBanner) << file;
        EXPECT_LE(ReadWholeFile(file).size(), 1000u + Entry(i).size() + 22) << file;
        for (std::size_t k = 2; k < lines.size(); ++k) {
            // Skips the stamp and the 6 characters of "entry "; stoi stops at the space before the
            // filler.
            kept.push_back(std::stoi(lines[k].substr(21 + 6)));
        }
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), nEntries - 1);
    for (std::size_t k = 1; k < kept.size(); ++k) {
        // Steps of exactly one rule out lost, repeated and reordered entries, across file borders
        // as well.
        EXPECT_EQ(kept[k], kept[k - 1] + 1) << "an entry was lost at " << kept[k - 1];
    }
    EXPECT_GE(kept.size(), 8u * kActionLogOlderGenerations);
}

TEST_F(ActionLogFile, WhenTheStartFileCannotBeReplacedTheLogStillStartsAgain)
{
    // A folder with something in it can't be replaced by renaming a file onto it, whatever rights
    // the user has.
    std::filesystem::create_directories(Start() + "/not-empty");
    SetActionLogSizeLimit(300);
    ASSERT_TRUE(OpenActionLog());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(LogInfo("entry " + std::to_string(i) + " " + std::string(100, 'x')));
    }
    std::vector<std::string> lines = Lines(ReadWholeFile(Log()));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(21), kBanner);
    const std::string error = "***Error: Log file could not be renamed to " + Start() + ", Error:";
    EXPECT_EQ(lines[2].substr(21, error.size()), error);
    // An entry here takes 130 bytes: 108 of text, 21 of stamp and a newline.
    EXPECT_LE(ReadWholeFile(Log()).size(), 300u + 2 * 130);
}

TEST_F(ActionLogFile, TheLogIsPrivateToItsUserWhetherNewOrOld)
{
    // With a umask of 0 no permission bits are masked out, so 0600 has to come from the log
    // itself. The umask is process-wide and is put back right after the opening.
    const mode_t umaskBefore = ::umask(0);
    ASSERT_TRUE(OpenActionLog());
    ::umask(umaskBefore);
    struct stat st { };
    ASSERT_EQ(::stat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A file that already exists with a wider mode must be narrowed when it is opened again.
    ASSERT_EQ(::chmod(Log().c_str(), 0644), 0);
    ASSERT_TRUE(OpenActionLog());
    ASSERT_EQ(::stat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Lines(ReadWholeFile(Log())).size(), 4u);  // the first run's banner is kept
}

// Whatever stands in the log's place instead of a file of ours is refused at once, and nothing
// reaches what it points to.
TEST_F(ActionLogFile, ALinkAFifoOrAFolderInTheLogsPlaceIsRefusedWithoutWaitingOrWritingThroughIt)
{
    const std::string target = dir.Path() + "/elsewhere.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        // Without a reader, a blocking open for writing would wait for one. With a reader it would
        // succeed, so the FIFO has to be recognised by its file type.
        bool bFifoReader;
    };
    const std::vector<Case> cases{
        {"link to a file",
         [&] {
             std::ofstream(target) << "kept\n";
             ::symlink(target.c_str(), Log().c_str());
         },
         false},
        {"dangling link", [&] { ::symlink(target.c_str(), Log().c_str()); }, false},
        {"FIFO without a reader", [&] { ::mkfifo(Log().c_str(), 0600); }, false},
        {"FIFO with a reader", [&] { ::mkfifo(Log().c_str(), 0600); }, true},
        {"folder", [&] { ::mkdir(Log().c_str(), 0700); }, false},
    };
    for (const Case& c : cases) {
        // remove_all deletes a link itself and not its target, and also clears the FIFO or folder
        // of the case before.
        std::filesystem::remove_all(Log());
        std::filesystem::remove(target);
        c.make();
        const int reader = c.bFifoReader ? ::open(Log().c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // The opening runs on a detached thread because a blocked open can't be cancelled; the
        // future lets the test stop waiting after 5 seconds and report the case by name.
        std::packaged_task<bool()> open(OpenActionLog);
        std::future<bool> opened = open.get_future();
        std::thread(std::move(open)).detach();
        const bool bDone = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!bDone) {
            // Let a writer stuck on the FIFO go, so the log's lock is free for what follows.
            ::close(::open(Log().c_str(), O_RDONLY | O_NONBLOCK));
            opened.wait();
        }
        EXPECT_TRUE(bDone) << c.name;
        EXPECT_FALSE(opened.get()) << c.name;
        // A refused opening must also leave no earlier log open that would take the entry.
        EXPECT_FALSE(LogInfo("not written")) << c.name;
        // If the dangling link were written through, the target would exist without the "kept"
        // line and fail here. Only the first case has to have a target at all.
        if (Exists(target)) {
            EXPECT_EQ(ReadWholeFile(target), "kept\n") << c.name;
        } else {
            EXPECT_STRNE(c.name, "link to a file");
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << c.name;  // end or EAGAIN: no byte came through
            ::close(reader);
        }
    }
}
