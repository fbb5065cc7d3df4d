#include "platform/process/posix/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CSharedMemory::~CSharedMemory()
{
    Release();
}

bool CSharedMemory::Create(std::size_t nBytes, bool bWritable)
{
    Release();
    if (nBytes == 0) return false;
    m_fd = memfd_create("zavo-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (m_fd < 0) return false;
    // Allocated in one call: a first touch of shared pages costs a fault per page, in whichever
    // process comes first.
    if (ftruncate(m_fd, static_cast<off_t>(nBytes)) != 0 || fallocate(m_fd, 0, 0, static_cast<off_t>(nBytes)) != 0 ||
        fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 || !Map(nBytes, bWritable)) {
        Release();
        return false;
    }
    return true;
}

bool CSharedMemory::Adopt(int fd, std::size_t nBytes, bool bWritable)
{
    Release();
    m_fd = fd;
    struct stat st { };
    if (m_fd < 0 || nBytes == 0 || fstat(m_fd, &st) != 0 || st.st_size < 0 ||
        static_cast<std::size_t>(st.st_size) < nBytes || !Map(nBytes, bWritable)) {
        Release();
        return false;
    }
    return true;
}

bool CSharedMemory::Map(std::size_t nBytes, bool bWritable)
{
    // A writer gets every page at once (they exist already, so this only fills its page table);
    // a reader's pages come as it reads, many to a fault, and stay out of its resident memory
    // until then.
    const int nProtection = bWritable ? PROT_READ | PROT_WRITE : PROT_READ;
    const int nFlags = bWritable ? MAP_SHARED | MAP_POPULATE : MAP_SHARED;
    void* p = mmap(nullptr, nBytes, nProtection, nFlags, m_fd, 0);
    if (p == MAP_FAILED) return false;
    m_pData = static_cast<std::uint8_t*>(p);
    m_nSize = nBytes;
    return true;
}

void CSharedMemory::Release()
{
    if (m_pData != nullptr) munmap(m_pData, m_nSize);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_pData = nullptr;
    m_nSize = 0;
}
