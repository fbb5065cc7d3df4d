#pragma once
// Large buffers (a scanned page is 25 MB) taken straight from the system instead of the heap:
// freeing one gives its pages back at once, where the heap would keep them for the rest of the
// day, and a buffer of 2 MB or more is asked for in huge pages, so filling it costs a dozen page
// faults instead of thousands. Every buffer has kPageHeadroom writable bytes in front of its
// first byte, so a file header can be put before a block without copying the block.
// Like platform/HelperProcess, this file depends on nothing else of the program.
#include <cstddef>
#include <memory>

constexpr std::size_t kPageHeadroom = 16;

// Unmaps the pages a buffer lies in. A buffer may be moved into its headroom (see
// ExtendIntoHeadroom); the mapping is found from any address within its first page.
struct PageRelease {
    std::size_t nMapped = 0;
    void operator()(unsigned char* p) const;
};
using PageBuffer = std::unique_ptr<unsigned char[], PageRelease>;

// nBytes zeroed bytes (at least one page); null when memory is short.
PageBuffer AllocatePages(std::size_t nBytes);
// The same pages starting nBytes earlier (null when that leaves the headroom; the pages are
// freed then).
PageBuffer ExtendIntoHeadroom(PageBuffer pages, std::size_t nBytes);

// The system's page size.
std::size_t SystemPageSize();

// Gives the heap's free pages back to the system (the heap keeps them otherwise): called once
// the buffers of a large piece of work are gone.
void ReturnFreeMemory();

// From now on every heap block of kLargeHeapBlock bytes or more (an encoded page, an answer) is
// its own mapping, given back the moment it is freed, on whichever thread: the heap would
// otherwise learn from the first such block freed to keep later ones, one pile per thread.
constexpr std::size_t kLargeHeapBlock = std::size_t{256} << 10;
void ReturnLargeBlocksOnFree();
