#pragma once
// Memory shared with a helper process, Windows' form: a section of the paging file mapped on
// both sides, so a scanned page's bytes cross from the helper to its parent without passing
// through their channel. The creator lends the section's handle to the helper
// (CHelperProcess::LendHandle); the helper adopts the value it is told.
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>

class CSharedMemory {
public:
    CSharedMemory() = default;
    ~CSharedMemory();  // Release()
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // New memory of nBytes, zeroed; this side's view read-only unless bWritable. False when the
    // system refuses.
    bool Create(std::size_t nBytes, bool bWritable);
    // Maps nBytes of the section behind a handle lent by the creator and takes the handle over
    // (closed on failure too). False when the section is shorter or cannot be mapped.
    bool Adopt(std::uint64_t nHandle, std::size_t nBytes, bool bWritable);
    void Release();

    bool IsValid() const { return m_pData != nullptr; }
    std::uint8_t* GetData() const { return m_pData; }
    std::size_t GetSize() const { return m_nSize; }
    // The section, to lend to the helper; kNoNativeHandle without memory.
    NativeHandle GetHandle() const { return m_hSection; }
    // The rights a helper needs to write into it.
    static unsigned long WriteAccess();

private:
    bool Map(std::size_t nBytes, bool bWritable);

    NativeHandle m_hSection = kNoNativeHandle;
    std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
