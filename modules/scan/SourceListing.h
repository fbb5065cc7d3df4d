#pragma once
// One listing over the sources of two managers: the machine's own (64-bit on Windows, ours on
// Linux) and, on Windows, the machine's 32-bit manager through zavo-scan32.exe. A source both
// list is taken from the first; with sources of the second the listed names are unique
// (twain/UniqueSourceNames.h), and each leads back to its manager and the name that manager
// knows it by. Without any, the first's names are listed as it gives them.
#include <string>
#include <vector>

struct ListedSource {
    std::string strListed;  // the name the listing gives, and sites ask for
    std::string strName;  // the name its manager knows it by
    bool bSecond = false;  // the second manager's (Windows: the 32-bit one)
};

std::vector<ListedSource> MergeSourceLists(const std::vector<std::string>& first,
                                           const std::vector<std::string>& second);
// The source of that listed name; null when none has it.
const ListedSource* FindListedSource(const std::vector<ListedSource>& listing, const std::string& strListed);
