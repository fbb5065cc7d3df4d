// Feeds arbitrary bytes to the Authorization handling of the request parser (Basic and NTLM,
// both allowed, as a hostile client would find them) and to the lenient Base64 decoder it uses,
// checking the decoder's size promises and that decoding what the encoder wrote gives the bytes.
#include "http/Base64.h"
#include "http/RequestParser.h"
#include "tests/support/ParserSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckDecoder(std::string_view text)
{
    std::string strBytes;
    if (!DecodeBase64(text, strBytes) || strBytes.size() > text.size()) {
        std::abort();
    }
    // The pointer form: a capacity of the text's length always suffices; a smaller one either
    // fits the bytes or is refused without writing past it.
    const int nLength = static_cast<int>(text.size());
    std::vector<unsigned char> buffer(text.size() + 1);
    int nCapacity = nLength;
    if (!DecodeBase64(text.data(), nLength, buffer.data(), &nCapacity) ||
        static_cast<std::size_t>(nCapacity) != strBytes.size()) {
        std::abort();
    }
    if (!strBytes.empty()) {
        std::vector<unsigned char> tight(strBytes.size() - 1);
        int nTight = static_cast<int>(tight.size());
        if (DecodeBase64(text.data(), nLength, tight.data(), &nTight)) {
            std::abort();
        }
    }
    // Round trip through the encoder, with and without padding and line breaks.
    for (DWORD dwFlags : {DWORD{0}, BASE64_NO_PAD, BASE64_NO_CRLF, BASE64_NO_PAD | BASE64_NO_CRLF}) {
        std::string strText = EncodeBase64(strBytes, dwFlags);
        std::string strBack;
        if (!DecodeBase64(strText, strBack) || strBack != strBytes) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const CAllowingParserSettings* pSettings = new CAllowingParserSettings();  // lives for the whole run
    const std::string strValue(reinterpret_cast<const char*>(pData), nSize);

    CheckDecoder(strValue);

    CHttpRequest req(53);
    CHttpRequestParser parser(req, *pSettings);
    const BOOL bAccepted = parser.ParseAuthorization(strValue);
    if (bAccepted && req.m_nAuthMethod == AUTH_BASIC && req.m_strUserName.size() + req.m_strPassword.size() >= nSize) {
        std::abort();  // the credentials come from the Base64 text, which is shorter than the value
    }
    // A second leg on the same request, as an NTLM exchange would send it.
    parser.ParseAuthorization(strValue);
    if (req.m_hSecurityContext.IsValid()) {
        DeleteSecurityContext(req.m_hSecurityContext);
    }
    req = CHttpRequest(53);
    return 0;
}
