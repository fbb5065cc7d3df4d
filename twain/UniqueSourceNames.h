#pragma once
// Product names that tell every source apart within the 33 characters a TWAIN identity holds.
// Sites name a device by the product name alone, so two sources that read the same (two
// scanners of one model, a long name cut at its 33rd character) would make the second one
// unreachable. Over plain strings, so each system's catalog can use it.
#include <cstddef>
#include <string>
#include <vector>

// What TW_IDENTITY.ProductName holds, without its terminating NUL.
constexpr std::size_t kTwainNameLength = 33;

struct SourceNameParts {
    std::string strName;  // what the source calls itself (SANE: "VENDOR MODEL")
    std::string strTail;  // what tells it from another of the same name (SANE: its device name), or ""
};

// One name per source, in the same order, each at most nLength bytes (cut at a character's
// start) and unique: a name shared with no other source stays as it is (cut to fit); names that
// would read the same get " [TAIL]" (the model part shortened and the tail's end kept when the
// whole does not fit), and those still alike " #2", " #3" ... in their order. Give the sources in
// a stable order (SANE: by device name), so a device keeps its name while the others stay.
std::vector<std::string> MakeUniqueSourceNames(const std::vector<SourceNameParts>& sources,
                                               std::size_t nLength = kTwainNameLength);
