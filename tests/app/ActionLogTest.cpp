/*
 * Runs the action log against a real file in a fresh temporary folder and checks the file line by
 * line. The main test goes through the log's states in order: entries refused before opening, the
 * banner, entries from many threads at once, then an error and an entry of two lines. A second
 * test checks the timestamp's shape alone.
 */
#include "app/ActionLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// A newline at the end of the text adds no empty last line, which the line count below relies on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        lines.push_back(line);
    }
    return lines;
}

const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2}-\d{2}:\d{2}:\d{2}: )");

}  // namespace

// The log is process-wide and opened once, so one test walks through its whole life.
TEST(ActionLog, EntriesBeforeOpeningAreDroppedThenBannerAndConcurrentEntriesAreWholeLines)
{
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char dir[] = "/tmp/zavo-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Set before the log opens, so that its file lands in the temporary folder.
    setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string path = std::string(dir) + "/Zavo-Log.txt";

    EXPECT_FALSE(LogInfo("before the log is open"));
    EXPECT_FALSE(LogError("also dropped"));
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
    // An empty line, the banner, 20 worker entries, the error and a two-line entry: 25 lines.
    ASSERT_EQ(lines.size(), 1u + 1u + 20u + 1u + 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_search(lines[1], kStamp));
    // The stamp is 21 characters long: 10 for the date, a dash, 8 for the time, then a colon and a
    // space.
    EXPECT_EQ(lines[1].substr(21),
              "****************** Zavo Desktop Client started in Interactive mode ***********************");
    // The threads may write in any order, so entries are ticked off by their number, not their
    // position.
    std::vector<bool> seen(20, false);
    for (int i = 2; i < 22; ++i) {
        ASSERT_TRUE(std::regex_search(lines[i], kStamp)) << lines[i];
        int n = std::stoi(lines[i].substr(21 + std::string("worker entry ").size()));
        seen[static_cast<std::size_t>(n)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 20);
    EXPECT_EQ(lines[22].substr(21), "***Error: Failed to start up the web server");
    EXPECT_EQ(lines[23].substr(21), "first line");
    EXPECT_EQ(lines[24], "second line");  // only the first line of an entry carries the timestamp
}

TEST(ActionLog, TimestampHasTheDocumentedShape)
{
    EXPECT_TRUE(std::regex_match(FormatLogTimestamp(), std::regex(R"(\d{4}-\d{2}-\d{2}-\d{2}:\d{2}:\d{2}: )")));
}
