#pragma once
// A small INI reader of our own, for the builds that have no inih (the Windows data source): it
// reports every key with its section, as inih's handler does, and follows inih's rules for what
// Zavo's files hold: [section], key=value or key:value, names and values trimmed, whole-line
// comments with ; or #, inline comments with ; after a space, a leading UTF-8 byte-order mark;
// a section's name is what stands between its brackets.
#include <functional>
#include <string>

using IniValueHandler =
    std::function<void(const std::string& strSection, const std::string& strKey, const std::string& strValue)>;

// 0 when the text was read without fault, else the number of its first faulty line (the lines
// after it are still read).
int ParseIniText(const std::string& strText, const IniValueHandler& onValue);
// As ParseIniText for a file's text; -1 when the file cannot be read.
int ParseIniFile(const std::string& strPath, const IniValueHandler& onValue);
