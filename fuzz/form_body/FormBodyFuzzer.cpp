// Feeds arbitrary bytes to CHttpRequest::ParseFormBody as the entity of a request, then checks
// what a caller relies on: every stored pair came from the body and the count is not larger
// than the separators allow.
#include "http/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CHttpRequest request(53);
    // The bytes as the reader leaves them, a NUL after them, all of them the entity.
    request.AssignRawRequest(std::string_view(reinterpret_cast<const char*>(pData), nSize));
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
