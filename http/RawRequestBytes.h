#pragma once
// The raw bytes of one request, owned: the reader's buffer (net/RawRequestBuffer.h) and the
// entity the parser finds in it. A copy has bytes of its own, the NUL after them and its entity
// at the same offset, so the request record's copy and assignment need not know about them.
// Bytes that go are wiped first: they may hold an Authorization header, a password in Base64.
#include "net/RawRequestBuffer.h"
#include "platform/Types.h"

#include <string_view>

class CRawRequestBytes : public CRawRequestBuffer {
public:
    CRawRequestBytes() = default;
    CRawRequestBytes(const CRawRequestBytes& other);
    CRawRequestBytes& operator=(const CRawRequestBytes& other);
    ~CRawRequestBytes();

    // Takes ownership of a buffer allocated with new char[]; it holds size bytes and a NUL after them.
    void AdoptRawRequest(char* pBuffer, DWORD dwSize);
    // A copy of bytes, as if the reader had received them (parsing without a connection).
    void AssignRawRequest(std::string_view bytes);
    // Wipes and frees the bytes; there is no entity afterwards.
    void FreeRawRequest();

    // First byte after the first "\r\n\r\n" of m_pRawRequest; null when there is none.
    char* m_pRawEntity = nullptr;
    // The body: Content-Length bytes when the request has that header (fewer only when fewer
    // came), else every byte received after the blank line. Bytes past it are not the body.
    DWORD m_dwRawEntitySize = 0;

private:
    void Swap(CRawRequestBytes& other) noexcept;
};
