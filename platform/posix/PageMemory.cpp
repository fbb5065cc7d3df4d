#include "platform/PageMemory.h"

#include "platform/posix/WarmMapping.h"

#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n, std::size_t nUnit)
{
    return (n + nUnit - 1) / nUnit * nUnit;
}

}  // namespace

std::size_t SystemPageSize()
{
    static const std::size_t nSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return nSize;
}

void PageRelease::operator()(unsigned char* p) const
{
    if (p == nullptr || nMapped == 0) return;
    const auto nBase = reinterpret_cast<std::uintptr_t>(p) & ~(static_cast<std::uintptr_t>(SystemPageSize()) - 1);
    // A page-sized buffer is kept warm for the next one (platform/posix/WarmMapping.h).
    if (KeepWarmMapping(reinterpret_cast<void*>(nBase), nMapped)) return;
    munmap(reinterpret_cast<void*>(nBase), nMapped);
}

PageBuffer AllocatePages(std::size_t nBytes)
{
    if (nBytes > SIZE_MAX / 2) return {};
    std::size_t nMapped = RoundUp(nBytes + kPageHeadroom, SystemPageSize());
    if (nMapped < kHugePage) {
        void* p = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return {};
        return PageBuffer(static_cast<unsigned char*>(p) + kPageHeadroom, PageRelease{nMapped});
    }
    nMapped = RoundUp(nMapped, kHugePage);
    std::size_t nWarm = 0;
    if (auto* pWarm = static_cast<unsigned char*>(TakeWarmMapping(nMapped, nWarm))) {
        // Its pages are there already; what the buffer spans is cleared, as new pages would be.
        std::memset(pWarm, 0, RoundUp(nBytes + kPageHeadroom, SystemPageSize()));
        return PageBuffer(pWarm + kPageHeadroom, PageRelease{nWarm});
    }
    // Huge pages need 2 MB alignment: map one more, then give back what lies outside.
    void* pWide = mmap(nullptr, nMapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pWide == MAP_FAILED) return {};
    const auto nWide = reinterpret_cast<std::uintptr_t>(pWide);
    const std::uintptr_t nAligned = RoundUp(nWide, kHugePage);
    if (nAligned > nWide) munmap(pWide, nAligned - nWide);
    const std::size_t nTail = kHugePage - (nAligned - nWide);
    if (nTail > 0) munmap(reinterpret_cast<void*>(nAligned + nMapped), nTail);
    auto* p = reinterpret_cast<unsigned char*>(nAligned);
    // Only advice: without transparent huge pages the buffer works the same with small ones.
    madvise(p, nMapped, MADV_HUGEPAGE);
    return PageBuffer(p + kPageHeadroom, PageRelease{nMapped});
}

void ReturnFreeMemory()
{
    malloc_trim(0);
}

void ReturnLargeBlocksOnFree()
{
    // A fixed threshold also ends glibc's raising of it (and of the trim threshold) as blocks go.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeHeapBlock));
}
