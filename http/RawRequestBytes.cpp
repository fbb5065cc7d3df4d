/*
 * Manages one heap block per request, with the entity as a pointer into that block and never a
 * block of its own. Copying duplicates the block, and assignment swaps with such a copy. The
 * destructor and AdoptRawRequest let the old block go through FreeRawRequest, which wipes it
 * before deleting.
 */
#include "http/RawRequestBytes.h"

#include "platform/SecureWipe.h"

#include <cstring>
#include <utility>

CRawRequestBytes::CRawRequestBytes(const CRawRequestBytes& other)
{
    m_bRequestTooLarge = other.m_bRequestTooLarge;
    m_dwRawEntitySize = other.m_dwRawEntitySize;
    if (other.m_pRawRequest == nullptr) {
        return;
    }
    // The parser runs strchr and strstr over the block, so it needs the NUL that the size leaves
    // out.
    m_pRawRequest = new char[other.m_dwRawRequestSize + 1];
    std::memcpy(m_pRawRequest, other.m_pRawRequest, other.m_dwRawRequestSize);
    m_pRawRequest[other.m_dwRawRequestSize] = '\0';
    m_dwRawRequestSize = other.m_dwRawRequestSize;
    if (other.m_pRawEntity != nullptr) {
        // Carried over as an offset: an entity 40 bytes into the source starts 40 bytes into the
        // new block. The pointer itself would lead into memory the other record frees.
        m_pRawEntity = m_pRawRequest + (other.m_pRawEntity - other.m_pRawRequest);
    }
}

CRawRequestBytes& CRawRequestBytes::operator=(const CRawRequestBytes& other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this record as it was; the old
        // bytes go (wiped) with the copy.
        CRawRequestBytes copy(other);
        Swap(copy);
    }
    return *this;
}

CRawRequestBytes::~CRawRequestBytes()
{
    FreeRawRequest();
}

void CRawRequestBytes::Swap(CRawRequestBytes& other) noexcept
{
    std::swap(m_pRawRequest, other.m_pRawRequest);
    std::swap(m_dwRawRequestSize, other.m_dwRawRequestSize);
    std::swap(m_bRequestTooLarge, other.m_bRequestTooLarge);
    std::swap(m_pRawEntity, other.m_pRawEntity);
    std::swap(m_dwRawEntitySize, other.m_dwRawEntitySize);
}

void CRawRequestBytes::AdoptRawRequest(char* pBuffer, DWORD dwSize)
{
    // pBuffer must not be the block already held, which is freed here together with its entity
    // pointer.
    FreeRawRequest();
    m_pRawRequest = pBuffer;
    m_dwRawRequestSize = pBuffer != nullptr ? dwSize : 0;
}

void CRawRequestBytes::AssignRawRequest(std::string_view bytes)
{
    // Filled before the old block is freed, so bytes may view the current request, and a failed
    // allocation changes nothing.
    char* pBuffer = new char[bytes.size() + 1];
    if (!bytes.empty()) {
        std::memcpy(pBuffer, bytes.data(), bytes.size());
    }
    pBuffer[bytes.size()] = '\0';
    AdoptRawRequest(pBuffer, static_cast<DWORD>(bytes.size()));
}

void CRawRequestBytes::FreeRawRequest()
{
    if (m_pRawRequest != nullptr) {
        SecureWipe(m_pRawRequest, m_dwRawRequestSize);
        delete[] m_pRawRequest;
    }
    m_pRawRequest = nullptr;
    m_dwRawRequestSize = 0;
    m_pRawEntity = nullptr;
    m_dwRawEntitySize = 0;
}
