#pragma once
// Memory shared with a helper process (a memory file mapped on both sides), so that bulk data
// such as a scanned page's bytes crosses from the helper to its parent without being copied
// through their channel. The creator's memory is sealed against shrinking and growing: nothing
// the other side does to the file can pull mapped bytes away from under the creator. Its
// descriptor goes to the other side over the channel (platform/process/posix/HelperProcess.h).
// Linux only (memfd), like platform/HelperProcess; it depends on nothing else of the program.
#include <cstddef>
#include <cstdint>

class CSharedMemory {
public:
    CSharedMemory() = default;
    ~CSharedMemory();  // Release()
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // New memory of nBytes, zeroed, its pages allocated at once (here, not in the first process
    // to touch them); mapped read-only unless bWritable. False when the system refuses.
    bool Create(std::size_t nBytes, bool bWritable);
    // Maps nBytes of the memory behind a descriptor from the creator and takes the descriptor
    // over (closed on failure too). False when the memory is shorter or cannot be mapped.
    bool Adopt(int fd, std::size_t nBytes, bool bWritable);
    void Release();

    bool IsValid() const { return m_pData != nullptr; }
    std::uint8_t* GetData() const { return m_pData; }
    std::size_t GetSize() const { return m_nSize; }
    // The descriptor to hand over (the receiver gets its own); -1 without memory.
    int GetDescriptor() const { return m_fd; }

private:
    bool Map(std::size_t nBytes, bool bWritable);

    int m_fd = -1;
    std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
