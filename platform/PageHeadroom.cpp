#include "platform/PageMemory.h"

#include <cstdint>

PageBuffer ExtendIntoHeadroom(PageBuffer pages, std::size_t nBytes)
{
    // The headroom lies in the buffer's first page; past it the mapping could not be found again.
    const std::uintptr_t nInPage = reinterpret_cast<std::uintptr_t>(pages.get()) & (SystemPageSize() - 1);
    if (!pages || nBytes > nInPage) return {};
    const PageRelease release = pages.get_deleter();
    return PageBuffer(pages.release() - nBytes, release);
}
