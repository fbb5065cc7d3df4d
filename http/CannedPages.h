#pragma once
// The endpoint's canned HTML pages: which embedded page (res/resources.txt, type 23) answers which
// status. The server loads them by this table once and every answer that carries a page reads it.
#include <cstddef>
#include <iterator>

struct CannedPage {
    int nStatus;
    unsigned nResourceId;
};

// The error pages by the status they answer; 500's answers every status without a page of its own.
inline constexpr CannedPage kErrorPages[] = {{302, 109}, {400, 110}, {401, 111}, {404, 112}, {500, 113}};
inline constexpr std::size_t kErrorPageCount = std::size(kErrorPages);
// The page a successful delete answers with.
inline constexpr unsigned kFileDeletedPageId = 108;

// The index in kErrorPages of the page answering nStatus.
constexpr std::size_t ErrorPageIndex(int nStatus)
{
    for (int nWanted : {nStatus, 500}) {
        for (std::size_t i = 0; i < kErrorPageCount; ++i) {
            if (kErrorPages[i].nStatus == nWanted) {
                return i;
            }
        }
    }
    return kErrorPageCount - 1;
}
