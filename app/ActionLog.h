#pragma once
// The action log: one plain-text file per user to which every part of the program appends
// timestamped entries. Entries are written under one lock and flushed one by one.
#include <string>

// Opens "Zavo-Log.txt" in the application-data folder (append) and writes the start banner.
bool OpenActionLog();
// One information entry; false when the log is not open or the write failed.
bool LogInfo(std::string strText);
// One error entry: "***Error: " followed by the text.
bool LogError(std::string strText);
// The local time as "%Y-%m-%d-%H:%M:%S: ".
std::string FormatLogTimestamp();

// The run mode that the banner names; the application sets it before opening the log.
extern bool* g_bInteractiveMode;
