// Feeds arbitrary bytes to CHttpRequest::ParseFormBody as the entity of a request, then checks
// what a caller relies on: every stored pair came from the body and the count is not larger
// than the separators allow.
#include "http/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CHttpRequest request(53);
    // The reader's buffer: the bytes and a NUL after them, owned by the record.
    char* pBuffer = new char[nSize + 1];
    std::memcpy(pBuffer, pData, nSize);
    pBuffer[nSize] = '\0';
    request.AdoptRawRequest(pBuffer, static_cast<DWORD>(nSize));
    request.m_pRawEntity = request.m_pRawRequest;
    request.m_dwRawEntitySize = static_cast<DWORD>(nSize);

    const int nPairs = request.ParseFormBody();
    std::size_t nAmpersands = 0;
    for (std::size_t i = 0; i < nSize; ++i) {
        nAmpersands += pData[i] == '&' ? 1 : 0;
    }
    if (nPairs < 0 || static_cast<std::size_t>(nPairs) > nAmpersands + 1 ||
        request.m_mapParams.size() > static_cast<std::size_t>(nPairs)) {
        std::abort();
    }
    for (const auto& [strName, strValue] : request.m_mapParams) {
        if (strName.size() + strValue.size() > nSize) {
            std::abort();
        }
    }
    // A reset record (how a handler starts its next request) holds no pair.
    request = CHttpRequest(53);
    if (!request.m_mapParams.empty()) {
        std::abort();
    }
    return 0;
}
