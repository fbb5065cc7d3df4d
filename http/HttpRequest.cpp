/*
 * Sizes the header map of a request record and splits a form body into its name and value pairs.
 */
#include "http/HttpRequest.h"

CHttpRequest::CHttpRequest(int nHeaderBuckets)
{
    // At least one bucket is requested, even for a zero or negative count.
    m_mapHeaders.rehash(static_cast<std::size_t>(nHeaderBuckets > 0 ? nHeaderBuckets : 1));
}

int CHttpRequest::ParseFormBody()
{
    m_mapParams.clear();
    m_mapParams.rehash(10);
    if (m_pRawEntity == nullptr) {
        return 0;
    }
    const char* pBody = m_pRawEntity;
    const std::size_t nSize = m_dwRawEntitySize;
    std::string strName;
    bool bHaveName = false;
    std::size_t tokenStart = 0;
    int nPairs = 0;
    // One step past the last byte ends the last pair.
    for (std::size_t i = 0; i <= nSize; ++i) {
        const bool bFinal = (i == nSize);
        const char c = bFinal ? '\0' : pBody[i];
        if (!bFinal && c != '&' && c != '=') {
            continue;
        }
        std::string strToken(pBody + tokenStart, i - tokenStart);
        tokenStart = i + 1;
        if (!bFinal && c == '=') {
            strName = strToken;
            // Remembers that a name is pending, so an empty last value still counts: "a=1&b="
            // stores a as "1" and b as "", and returns 2. An empty entity has no pending name at
            // its end and stores nothing.
            bHaveName = true;
        } else if (!bFinal || bHaveName) {
            m_mapParams[strName] = strToken;
            strName.clear();
            bHaveName = false;
            ++nPairs;
        }
    }
    return nPairs;
}
