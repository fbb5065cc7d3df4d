// Feeds arbitrary bytes to the request parser as one received request, then checks what the
// parser promises: the entity lies inside the received bytes and is no longer than
// Content-Length, and the record copies and resets cleanly.
#include "http/RequestParser.h"
#include "http/RequestText.h"
#include "tests/support/ParserSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool bCondition)
{
    if (!bCondition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const CAllowingParserSettings* pSettings = new CAllowingParserSettings();  // lives for the whole run
    if (nSize > 1024 * 1024) {
        return 0;  // the reader never delivers more
    }
    CHttpRequest req(53);
    req.AssignRawRequest(std::string_view(reinterpret_cast<const char*>(pData), nSize));

    CHttpRequestParser(req, *pSettings).ParseRequest();

    if (req.m_pRawEntity != nullptr) {
        Check(req.m_pRawEntity >= req.m_pRawRequest && req.m_pRawEntity <= req.m_pRawRequest + nSize);
        const std::size_t nReceived = nSize - static_cast<std::size_t>(req.m_pRawEntity - req.m_pRawRequest);
        Check(req.m_dwRawEntitySize <= nReceived);
        Check(req.m_bContentLength ? req.m_dwRawEntitySize == std::min<std::size_t>(nReceived, req.m_nContentLength)
                                   : req.m_dwRawEntitySize == nReceived);
        Check(req.m_nContentLength >= 0);
    } else {
        Check(req.m_dwRawEntitySize == 0);
    }
    Check(req.m_nVerb >= VERB_POST && req.m_nVerb <= VERB_UNKNOWN);
    Check(req.m_strURL.find('?') == std::string::npos);

    CHttpRequest copy(req);
    Check(copy.m_mapHeaders == req.m_mapHeaders && copy.m_mapParams == req.m_mapParams);
    if (req.m_pRawEntity != nullptr) {
        Check(copy.m_pRawEntity - copy.m_pRawRequest == req.m_pRawEntity - req.m_pRawRequest);
    }

    std::string strText(reinterpret_cast<const char*>(pData), nSize);
    Utf8ToAnsi(UrlDecode(strText));

    if (req.m_hSecurityContext.IsValid()) {
        DeleteSecurityContext(req.m_hSecurityContext);
    }
    req = CHttpRequest(53);
    return 0;
}
