#pragma once
// The parsed request of one connection. Every later stage reads it: connection handling,
// responses, the gateway and the access log.
#include "http/RawRequestBytes.h"
#include "platform/Security.h"
#include "platform/Socket.h"
#include "platform/SystemTime.h"
#include "platform/Types.h"
#include "platform/WipedString.h"

#include <cstddef>
#include <string>
#include <unordered_map>

enum : int {
    VERB_POST = 0,
    VERB_GET = 1,
    VERB_HEAD = 2,
    VERB_PUT = 3,
    VERB_LINK = 4,
    VERB_DELETE = 5,
    VERB_UNLINK = 6,
    VERB_UNKNOWN = 7,
};

enum : int {
    AUTH_NONE = 0,
    AUTH_BASIC = 1,
    AUTH_NTLM = 2,
};

// Keys are compared exactly (case-sensitive) on the stored text.
using CStringMap = std::unordered_map<std::string, std::string>;

// The raw bytes and the entity in them are a CRawRequestBytes, which copies itself; every other
// member is a value, so the compiler's copy and assignment copy the whole record, and a member
// added later is copied with it.
class CHttpRequest : public CRawRequestBytes {
public:
    explicit CHttpRequest(int nHeaderBuckets = 53);
    // Assigning a fresh record is how a handler resets its request: the target's raw bytes and
    // credentials are wiped as they are replaced.
    CHttpRequest(const CHttpRequest& other) = default;
    CHttpRequest& operator=(const CHttpRequest& other) = default;
    // Wipes the user name, the password and the raw bytes.
    virtual ~CHttpRequest() = default;

    // Reads the entity as name=value pairs separated by "&" into m_mapParams (no percent or
    // plus decoding); returns the number of pairs stored.
    int ParseFormBody();

    int m_nContentLength = 0;
    // A Content-Length line was read; a second one must agree with it.
    BOOL m_bContentLength = FALSE;
    std::string m_strRequestLine;
    unsigned char m_ClientAddress[kSocketAddressSize] = {};
    int m_nVerb = VERB_UNKNOWN;
    std::string m_strVerb;
    std::string m_strURL;
    std::string m_strRawURL;
    std::string m_strPathInfo;
    std::string m_strQuery;
    std::string m_strRawQuery;
    // Major version in the high 16 bits, minor in the low; 9 for a request line without one.
    DWORD m_dwHttpVersion = 0;
    BOOL m_bIfModifiedSince = FALSE;
    SYSTEMTIME m_IfModifiedSince{};
    int m_nAuthMethod = AUTH_NONE;
    CWipedString m_strUserName;
    CWipedString m_strPassword;
    std::string m_strRemoteHost;
    std::string m_strContentType;
    BOOL m_bKeepAlive = FALSE;
    std::string m_strNTLMChallenge;
    BOOL m_bFirstNTLMLeg = TRUE;
    BOOL m_bImpersonating = FALSE;
    CtxtHandle m_hSecurityContext;
    BOOL m_bNTLMFinished = FALSE;
    std::string m_strAuthority;
    std::string m_strLocalFile;
    CStringMap m_mapHeaders;
    CStringMap m_mapParams;
    LogonToken m_hUserToken = kNoLogonToken;
};
