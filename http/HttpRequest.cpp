#include "http/HttpRequest.h"

#include <cstring>

CHttpRequest::CHttpRequest(int nHeaderBuckets) : m_nHeaderBuckets(nHeaderBuckets)
{
    m_mapHeaders.rehash(static_cast<std::size_t>(nHeaderBuckets > 0 ? nHeaderBuckets : 1));
}

CHttpRequest::CHttpRequest(const CHttpRequest& other) : m_nHeaderBuckets(other.m_nHeaderBuckets)
{
    CopyFrom(other);
}

CHttpRequest& CHttpRequest::operator=(const CHttpRequest& other)
{
    if (this != &other) {
        FreeRawRequest();
        WipeCredentials();
        CopyFrom(other);
    }
    return *this;
}

CHttpRequest::~CHttpRequest()
{
    FreeRawRequest();
    WipeCredentials();
}

void CHttpRequest::WipeCredentials()
{
    SecureWipe(m_strUserName);
    SecureWipe(m_strPassword);
}

void CHttpRequest::FreeRawRequest()
{
    if (m_pRawRequest != nullptr) {
        // The raw bytes may carry an Authorization header, that is a password in Base64.
        SecureWipe(m_pRawRequest, m_dwRawRequestSize);
        delete[] m_pRawRequest;
    }
    m_pRawRequest = nullptr;
    m_dwRawRequestSize = 0;
    m_pRawEntity = nullptr;
    m_dwRawEntitySize = 0;
}

void CHttpRequest::AdoptRawRequest(char* pBuffer, DWORD dwSize)
{
    FreeRawRequest();
    m_pRawRequest = pBuffer;
    m_dwRawRequestSize = pBuffer != nullptr ? dwSize : 0;
}

void CHttpRequest::CopyFrom(const CHttpRequest& other)
{
    m_nHeaderBuckets = other.m_nHeaderBuckets;
    m_pRawRequest = nullptr;
    m_pRawEntity = nullptr;
    m_dwRawRequestSize = 0;
    if (other.m_pRawRequest != nullptr) {
        m_pRawRequest = new char[other.m_dwRawRequestSize + 1];
        std::memcpy(m_pRawRequest, other.m_pRawRequest, other.m_dwRawRequestSize);
        m_pRawRequest[other.m_dwRawRequestSize] = '\0';
        m_dwRawRequestSize = other.m_dwRawRequestSize;
        if (other.m_pRawEntity != nullptr) {
            m_pRawEntity = m_pRawRequest + (other.m_pRawEntity - other.m_pRawRequest);
        }
    }
    m_dwRawEntitySize = other.m_dwRawEntitySize;
    m_nContentLength = other.m_nContentLength;
    m_bContentLength = other.m_bContentLength;
    m_strRequestLine = other.m_strRequestLine;
    std::memcpy(m_ClientAddress, other.m_ClientAddress, sizeof(m_ClientAddress));
    m_nVerb = other.m_nVerb;
    m_strVerb = other.m_strVerb;
    m_strURL = other.m_strURL;
    m_strRawURL = other.m_strRawURL;
    m_strPathInfo = other.m_strPathInfo;
    m_strQuery = other.m_strQuery;
    m_strRawQuery = other.m_strRawQuery;
    m_dwHttpVersion = other.m_dwHttpVersion;
    m_bIfModifiedSince = other.m_bIfModifiedSince;
    m_IfModifiedSince = other.m_IfModifiedSince;
    m_nAuthMethod = other.m_nAuthMethod;
    m_strUserName = other.m_strUserName;
    m_strPassword = other.m_strPassword;
    m_strRemoteHost = other.m_strRemoteHost;
    m_strContentType = other.m_strContentType;
    m_bKeepAlive = other.m_bKeepAlive;
    m_strNTLMChallenge = other.m_strNTLMChallenge;
    m_bFirstNTLMLeg = other.m_bFirstNTLMLeg;
    m_bImpersonating = other.m_bImpersonating;
    m_hSecurityContext = other.m_hSecurityContext;
    m_bNTLMFinished = other.m_bNTLMFinished;
    m_strAuthority = other.m_strAuthority;
    m_strLocalFile = other.m_strLocalFile;
    // Rebuilt entry by entry with the source's bucket count.
    m_mapHeaders.clear();
    m_mapHeaders.rehash(static_cast<std::size_t>(m_nHeaderBuckets > 0 ? m_nHeaderBuckets : 1));
    for (const auto& entry : other.m_mapHeaders) {
        m_mapHeaders[entry.first] = entry.second;
    }
    m_mapParams.clear();
    for (const auto& entry : other.m_mapParams) {
        m_mapParams[entry.first] = entry.second;
    }
    m_hUserToken = other.m_hUserToken;
    m_bRequestTooLarge = other.m_bRequestTooLarge;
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
