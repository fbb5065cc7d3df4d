/*
 * Turns the raw bytes of a request record into its other fields. ParseRequest finds the blank
 * line, then each line before it goes to ParseHeaderLine, which passes the first to
 * ParseRequestLine and an Authorization value to ParseAuthorization. Afterwards the entity is cut
 * to Content-Length and the form body is parsed. A line that gives FALSE stops the walk and
 * decides the result, but fields set before it stay set. An NTLM exchange keeps its context and
 * flags in the request record, so its legs depend on that state being carried from one to the
 * next.
 */
#include "http/RequestParser.h"

#include "http/Base64.h"
#include "http/RequestText.h"
#include "net/ContentLength.h"
#include "platform/SecureWipe.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>

namespace {

struct VerbName {
    const char* pszName;
    int nVerb;
};

const VerbName kVerbs[] = {
    {"POST", VERB_POST}, {"GET", VERB_GET},       {"HEAD", VERB_HEAD},     {"PUT", VERB_PUT},
    {"LINK", VERB_LINK}, {"DELETE", VERB_DELETE}, {"UNLINK", VERB_UNLINK},
};

// Letter case is ignored, so "get" is VERB_GET. A verb outside the table becomes VERB_UNKNOWN,
// which fails a request line only when that line has no version.
int VerbFromText(const std::string& strVerb)
{
    for (const VerbName& verb : kVerbs) {
        if (EqualsNoCase(strVerb.c_str(), verb.pszName)) {
            return verb.nVerb;
        }
    }
    return VERB_UNKNOWN;
}

// Changes ASCII letters only, whatever the locale; the keys of m_mapHeaders are stored in this
// form.
std::string ToUpper(std::string str)
{
    for (char& c : str) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return str;
}

// The token that starts at pos; pos moves past it and the run of spaces after it.
std::string NextToken(const std::string& strLine, std::size_t& pos)
{
    // For "GET  /a" with pos 0 the token is "GET" and pos becomes 5, the slash. At the end of the
    // text pos stays at its size and further calls return an empty token, which callers take as a
    // missing part. A leading space gives an empty token too.
    std::size_t end = strLine.find(' ', pos);
    if (end == std::string::npos) {
        end = strLine.size();
    }
    std::string strToken = strLine.substr(pos, end - pos);
    pos = strLine.find_first_not_of(' ', end);
    if (pos == std::string::npos) {
        pos = strLine.size();
    }
    return strToken;
}

// Version numbers are cut to 16 bits; strtol keeps huge digit runs defined.
DWORD VersionPart(const std::string& strText)
{
    // Text that does not start with a number counts as 0, and 65537 is cut to 1.
    long n = std::strtol(strText.c_str(), nullptr, 10);
    return static_cast<DWORD>(static_cast<std::uint16_t>(n));
}

// The request line and the header lines, up to the blank line; the result of the last line handled.
BOOL ParseHeadLines(CHttpRequestParser& parser, CHttpRequest& req)
{
    char* pRaw = req.m_pRawRequest;
    char* pLineEnd = std::strchr(pRaw, '\n');
    // Without a line feed there is no complete request line to parse.
    if (pLineEnd == nullptr) {
        return FALSE;
    }
    char* pLineStart = pRaw;
    bool bHandled = false;
    bool bFirst = true;
    BOOL bResult = FALSE;
    for (;;) {
        // The line's text is everything before its end less the carriage return.
        std::size_t nLength = static_cast<std::size_t>(pLineEnd - pLineStart);
        // The length check keeps a line that is only a line feed from wrapping below zero.
        std::string strLine(pLineStart, nLength > 0 ? nLength - 1 : 0);
        // An empty line leaves bFirst set, so one ahead of the request line is passed over and not
        // taken for it.
        if (!strLine.empty()) {
            if (bFirst) {
                bResult = parser.ParseHeaderLine(strLine, TRUE, std::string(), std::string());
                bFirst = false;
            } else {
                std::string strName, strValue;
                SplitHeaderLine(strLine, strName, strValue);
                bResult = parser.ParseHeaderLine(strLine, FALSE, strName, strValue);
            }
            bHandled = true;
            if (!bResult) {
                break;
            }
        }
        pLineStart = pLineEnd + 1;
        // Without an entity the walk ends after the first line. Otherwise it ends where the entity
        // starts, so body bytes are never read as headers.
        if (req.m_pRawEntity == nullptr || pLineStart >= req.m_pRawEntity) {
            break;
        }
        pLineEnd = parser.FindLineEnd(pLineStart);
    }
    return bHandled ? bResult : FALSE;
}

}  // namespace

CHttpRequestParser::CHttpRequestParser(CHttpRequest& request, const CHttpParserSettings& settings)
    : m_Request(request), m_settings(settings)
{ }

char* CHttpRequestParser::FindLineEnd(char* pPosition)
{
    char* pLimit = m_Request.m_pRawEntity != nullptr ? m_Request.m_pRawEntity
                                                     : m_Request.m_pRawRequest + m_Request.m_dwRawRequestSize;
    for (char* p = pPosition + 1; p < pLimit; ++p) {
        if (*p == '\n') {
            return p;
        }
    }
    return pLimit;
}

BOOL CHttpRequestParser::ParseRequest()
{
    CHttpRequest& req = m_Request;
    char* pRaw = req.m_pRawRequest;
    if (pRaw == nullptr) {
        return FALSE;
    }
    // Relies on the NUL kept after the received bytes to end the search.
    char* pBlank = std::strstr(pRaw, "\r\n\r\n");
    if (pBlank != nullptr) {
        req.m_pRawEntity = pBlank + 4;
        // For now everything after the blank line: of 100 bytes with the entity at offset 60, 40
        // count as body. A Content-Length of 25 later cuts that to 25; one of 50 leaves it at 40.
        req.m_dwRawEntitySize = req.m_dwRawRequestSize - static_cast<DWORD>(req.m_pRawEntity - pRaw);
    } else {
        req.m_pRawEntity = nullptr;
        req.m_dwRawEntitySize = 0;
    }
    // Held until the end and not returned at once: the body is still cut and the form parsed when
    // a line was refused.
    const BOOL bResult = ParseHeadLines(*this, req);
    // The body ends where Content-Length says; what follows (a pipelined request) is not read.
    if (req.m_bContentLength && static_cast<DWORD>(req.m_nContentLength) < req.m_dwRawEntitySize) {
        req.m_dwRawEntitySize = static_cast<DWORD>(req.m_nContentLength);
    }
    if (req.m_dwRawEntitySize > 0) {
        req.ParseFormBody();
    }
    return bResult;
}

// For the first line only strLine is used. A header this method does not know is stored and
// passes; a line without a colon arrives with an empty name and is stored under that.
BOOL CHttpRequestParser::ParseHeaderLine(const std::string& strLine, BOOL bFirstLine, const std::string& strName,
                                         const std::string& strValue)
{
    CHttpRequest& req = m_Request;
    if (bFirstLine) {
        req.m_strRequestLine = strLine;
        return ParseRequestLine(strLine);
    }
    // The last of several lines with one name wins.
    req.m_mapHeaders[ToUpper(strName)] = strValue;
    if (EqualsNoCase(strName, "If-Modified-Since")) {
        SYSTEMTIME st;
        // A date that does not parse leaves the flag alone and does not fail the request.
        if (ParseHttpDate(strValue.c_str(), st)) {
            req.m_bIfModifiedSince = TRUE;
            req.m_IfModifiedSince = st;
        }
    } else if (EqualsNoCase(strName, "Authorization")) {
        return ParseAuthorization(strValue);
    } else if (EqualsNoCase(strName, "Content-Type")) {
        req.m_strContentType = strValue;
    } else if (EqualsNoCase(strName, "Content-Length")) {
        // Where the body ends must be beyond doubt: a length that is not a plain number, or a
        // second one that disagrees, makes the request malformed.
        int nLength = 0;
        // Repeating the same number is accepted: 5 and 5 pass, 5 and then 6 do not.
        if (!ParseContentLength(strValue, nLength) || (req.m_bContentLength && nLength != req.m_nContentLength)) {
            return FALSE;
        }
        req.m_nContentLength = nLength;
        req.m_bContentLength = TRUE;
    } else if (EqualsNoCase(strName, "Connection")) {
        // The whole value must match; any other, "close" included, leaves the flag as it was.
        if (EqualsNoCase(strValue, "Keep-Alive")) {
            req.m_bKeepAlive = TRUE;
        }
    }
    return TRUE;
}

BOOL CHttpRequestParser::ParseRequestLine(const std::string& strLine)
{
    CHttpRequest& req = m_Request;
    std::size_t pos = 0;
    std::string strVerb = NextToken(strLine, pos);
    if (strVerb.empty()) {
        return FALSE;
    }
    req.m_strVerb = strVerb;
    req.m_nVerb = VerbFromText(strVerb);

    std::string strTarget = NextToken(strLine, pos);
    if (strTarget.empty()) {
        return FALSE;
    }
    req.m_strRawURL = strTarget;
    // Decoding comes before the split, so URL and query hold decoded text while the raw members
    // keep what was sent. "/a%20b?x=1%2B1" gives the URL "/a b", the query "x=1+1" and the raw
    // query "x=1%2B1"; m_strRawURL stays whole.
    req.m_strURL = Utf8ToAnsi(UrlDecode(strTarget));
    std::size_t q = req.m_strURL.find('?');
    if (q != std::string::npos) {
        req.m_strQuery = req.m_strURL.substr(q + 1);
        req.m_strURL.erase(q);
    }
    q = req.m_strRawURL.find('?');
    if (q != std::string::npos) {
        req.m_strRawQuery = req.m_strRawURL.substr(q + 1);
    }

    std::string strVersion = NextToken(strLine, pos);
    if (strVersion.empty()) {
        // A request line without a version is an HTTP/0.9 request, which only knows GET.
        req.m_dwHttpVersion = 9;
        return req.m_nVerb == VERB_GET ? TRUE : FALSE;
    }
    // The prefix must be in capitals. A token shorter than five characters just compares unequal.
    if (strVersion.compare(0, 5, "HTTP/") != 0) {
        return FALSE;
    }
    std::string strNumber = strVersion.substr(5);
    std::size_t dot = strNumber.find('.');
    if (dot == std::string::npos) {
        return FALSE;
    }
    // Major number in the high 16 bits, minor in the low: "HTTP/1.1" gives 0x00010001. The plain 9
    // set above is 0.9 in the same layout.
    req.m_dwHttpVersion = (VersionPart(strNumber.substr(0, dot)) << 16) | VersionPart(strNumber.substr(dot + 1));
    return TRUE;
}

// TRUE means only that the value is not malformed. An empty value, an unknown scheme or one the
// settings do not allow passes with m_nAuthMethod untouched, and a Basic name and password are
// stored here, not checked.
BOOL CHttpRequestParser::ParseAuthorization(const std::string& strValue)
{
    CHttpRequest& req = m_Request;
    std::size_t pos = 0;
    std::string strScheme = NextToken(strValue, pos);
    if (strScheme.empty()) {
        return TRUE;
    }
    if (EqualsNoCase(strScheme, "basic") && m_settings.m_bAllowBasic) {
        std::string strToken = NextToken(strValue, pos);
        std::string strDecoded;
        if (strToken.empty() || !DecodeBase64(strToken, strDecoded)) {
            return FALSE;
        }
        // Split at the first colon, so a password may contain more of them: "user:a:b" gives the
        // password "a:b".
        std::size_t colon = strDecoded.find(':');
        if (colon == std::string::npos) {
            // The decoded text may hold a password, so it is wiped on this way out as well.
            SecureWipe(strDecoded);
            return FALSE;
        }
        req.m_nAuthMethod = AUTH_BASIC;
        req.m_strUserName = strDecoded.substr(0, colon);
        // An earlier Authorization line may have left a password here, and assigning over it does
        // not ensure that its bytes are cleared.
        SecureWipe(req.m_strPassword);
        req.m_strPassword = strDecoded.substr(colon + 1);
        SecureWipe(strDecoded);
        return TRUE;
    }
    // Once an exchange has finished, a further NTLM value falls through to the TRUE at the end
    // without touching the context.
    if (EqualsNoCase(strScheme, "ntlm") && m_settings.m_bAllowNTLM && !req.m_bNTLMFinished) {
        std::string strToken = NextToken(strValue, pos);
        std::string strDecoded;
        if (strToken.empty() || !DecodeBase64(strToken, strDecoded)) {
            return FALSE;
        }
        std::string strOutput;
        CtxtHandle hNew;
        // The first leg has no context to continue, so it passes null; later legs pass the one
        // kept in the record.
        const CtxtHandle* pExisting = req.m_bFirstNTLMLeg ? nullptr : &req.m_hSecurityContext;
        SECURITY_STATUS status =
            AcceptSecurityContext(m_settings.m_hNTLMCredentials, pExisting, strDecoded, hNew, strOutput);
        if (hNew.IsValid()) {
            req.m_hSecurityContext = hNew;
        }
        req.m_bFirstNTLMLeg = FALSE;
        // A failed encoding is noted, not thrown onward, so that the finished flag below still
        // follows the status before FALSE is returned.
        bool bStored = true;
        if (!strOutput.empty()) {
            try {
                req.m_strNTLMChallenge = EncodeBase64(strOutput, BASE64_NO_CRLF);
            } catch (const std::exception&) {
                bStored = false;
            }
        }
        // Any status but "continue" ends the exchange, errors included.
        req.m_bNTLMFinished = (status != SEC_I_CONTINUE_NEEDED) ? TRUE : FALSE;
        if (status == SEC_E_OK) {
            req.m_nAuthMethod = AUTH_NTLM;
            return bStored ? TRUE : FALSE;
        }
        // The client still has to answer the challenge, so the request is well formed but
        // m_nAuthMethod is not set yet.
        if (status == SEC_I_CONTINUE_NEEDED) {
            return bStored ? TRUE : FALSE;
        }
        return FALSE;
    }
    return TRUE;
}
