#pragma once
// The action log: one plain-text file per user to which every part of the program appends
// timestamped entries. Entries are written under one lock, each with one write to the file.
#include <cstdint>
#include <string>

// Past this size the log is renamed and starts again with its banner, so a client that keeps the
// endpoint busy cannot fill the disk. The first time in a run it becomes "Zavo-Log.start.txt"
// (the run's banner, settings report and first entries, kept until the next run's first
// rotation); after that "Zavo-Log.1.txt", the older ones moving up to "Zavo-Log.N.txt" and the
// oldest replaced. At most (N + 2) files of about this size: 128 MiB.
constexpr std::uint64_t kActionLogSizeLimit = 16 * 1024 * 1024;
// N: enough for the last hour at the rate a flood of refused requests and failed handshakes
// writes past their limiters (about 27 KB/s with every client text at its longest).
constexpr unsigned kActionLogOlderGenerations = 6;
// What LogError puts before its text.
inline constexpr const char* kLogErrorMark = "***Error: ";

// Opens "Zavo-Log.txt" in the application-data folder (append) and writes the start banner.
// The file must be a regular file of this user; it is kept at mode 0600.
bool OpenActionLog();
// One information entry; false when the log is not open or the write failed.
bool LogInfo(std::string strText);
// One error entry: "***Error: " followed by the text.
bool LogError(std::string strText);
// The local time as "%Y-%m-%d-%H:%M:%S: ".
std::string FormatLogTimestamp();
// Tests set a small limit to see the log start again.
void SetActionLogSizeLimit(std::uint64_t nBytes);

// The run mode that the banner names; the application sets it before opening the log.
extern bool* g_bInteractiveMode;
