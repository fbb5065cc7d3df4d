/*
 * Holds one section of memory as a handle, a mapped view and a size that are set and cleared
 * together. Create and Adopt first drop what was held, then obtain a handle and pass it to Map.
 * Once a handle is stored, each failure leaves through Release, so the object is either fully
 * mapped or empty.
 */
#include "platform/process/win32/SharedMemory.h"

#include "platform/win32/Win32.h"

CSharedMemory::~CSharedMemory()
{
    Release();
}

unsigned long CSharedMemory::WriteAccess()
{
    return FILE_MAP_READ | FILE_MAP_WRITE;
}

bool CSharedMemory::Create(std::size_t nBytes, bool bWritable)
{
    Release();
    if (nBytes == 0) {
        return false;
    }
    const auto nSize = static_cast<unsigned long long>(nBytes);
    // The size goes over as two 32-bit halves: 0x140000000 bytes become 1 and 0x40000000.
    m_hSection = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(nSize >> 32),
                                      static_cast<DWORD>(nSize), nullptr);
    // Failure is reported as null, while Release tests for kNoNativeHandle.
    if (m_hSection == nullptr) {
        m_hSection = kNoNativeHandle;
        return false;
    }
    return Map(nBytes, bWritable);
}

bool CSharedMemory::Adopt(std::uint64_t nHandle, std::size_t nBytes, bool bWritable)
{
    Release();
    m_hSection = reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(nHandle));
    // The handle is already stored here, so a zero size still gets it closed.
    if (m_hSection == kNoNativeHandle || nBytes == 0) {
        Release();
        return false;
    }
    return Map(nBytes, bWritable);
}

bool CSharedMemory::Map(std::size_t nBytes, bool bWritable)
{
    // A view larger than the section fails: a short section is never read past its end.
    void* pView = ::MapViewOfFile(m_hSection, bWritable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, nBytes);
    if (pView == nullptr) {
        Release();
        return false;
    }
    m_pData = static_cast<std::uint8_t*>(pView);
    m_nSize = nBytes;
    return true;
}

void CSharedMemory::Release()
{
    // Each member is reset once freed, so a second call does nothing.
    if (m_pData != nullptr) {
        ::UnmapViewOfFile(m_pData);
        m_pData = nullptr;
    }
    if (m_hSection != kNoNativeHandle) {
        ::CloseHandle(m_hSection);
        m_hSection = kNoNativeHandle;
    }
    m_nSize = 0;
}
