#include "platform/files/MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const std::string& strPath)
{
    Close();
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_nError = errno;
        return false;
    }
    m_nError = 0;
    struct stat st { };
    bool bOk = ::fstat(fd, &st) == 0;
    if (!bOk) {
        m_nError = errno;
    } else if (!S_ISREG(st.st_mode)) {
        m_nError = EISDIR;  // a folder or device has no page to map
        bOk = false;
    }
    if (bOk && st.st_size > 0) {
        // Populated at once: one call instead of a fault per page while the image is read.
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            m_nError = errno;
            bOk = false;
        } else {
            m_pData = static_cast<const unsigned char*>(p);
            m_nSize = static_cast<std::size_t>(st.st_size);
        }
    }
    ::close(fd);
    return bOk;
}

void CMappedFile::Close()
{
    if (m_pData != nullptr) ::munmap(const_cast<unsigned char*>(m_pData), m_nSize);
    m_pData = nullptr;
    m_nSize = 0;
}
