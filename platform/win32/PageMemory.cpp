#include "platform/PageMemory.h"

#include "platform/win32/Win32.h"

#include <cstdint>
#include <malloc.h>

std::size_t SystemPageSize()
{
    static const std::size_t nSize = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return nSize;
}

// VirtualAlloc's regions start at a page boundary, so the buffer's region is the start of the
// page its first byte lies in.
void PageRelease::operator()(unsigned char* p) const
{
    if (p == nullptr || nMapped == 0) return;
    const auto nBase = reinterpret_cast<std::uintptr_t>(p) & ~(static_cast<std::uintptr_t>(SystemPageSize()) - 1);
    ::VirtualFree(reinterpret_cast<void*>(nBase), 0, MEM_RELEASE);
}

PageBuffer AllocatePages(std::size_t nBytes)
{
    if (nBytes > SIZE_MAX / 2) return {};
    const std::size_t nMapped = nBytes + kPageHeadroom;
    void* p = ::VirtualAlloc(nullptr, nMapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) return {};
    return PageBuffer(static_cast<unsigned char*>(p) + kPageHeadroom, PageRelease{nMapped});
}

void ReturnFreeMemory()
{
    _heapmin();
}

void ReturnLargeBlocksOnFree()
{
    // Windows' heap already gives every block past its own threshold (512 KiB on 64-bit) a
    // region of its own, released when the block is freed.
}
