// The client token check with hostile Cookie headers. The first byte picks the form:
//   even: the rest is the Cookie header as a client sent it, checked in every token form;
//   odd:  the rest up to the first NUL is a plaintext that the site's key really encrypts, in
//         the transfer encoding the byte's other bits pick, and what follows the NUL is appended
//         to the cookie. Then the verdict is known and checked (valid, or not matching; with
//         another clientAuthToken pair in the tail a valid token stays valid).
// The key pair is made once per run, so no key lives in the repository.
#include "gateway/ClientToken.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/GatewaySettings.h"
#include "gateway/RsaPublicKey.h"
#include "http/Base64.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

EVP_PKEY* SiteKey()
{
    static EVP_PKEY* pKey = EVP_RSA_gen(2048);
    if (pKey == nullptr) std::abort();
    return pKey;
}

// The public half as the token check holds it.
const CRsaPublicKey* SitePublicKey()
{
    static const std::unique_ptr<CRsaPublicKey> pKey = [] {
        BIO* pBio = BIO_new(BIO_s_mem());
        char* pData = nullptr;
        if (pBio == nullptr || PEM_write_bio_PUBKEY(pBio, SiteKey()) != 1) std::abort();
        const long n = BIO_get_mem_data(pBio, &pData);
        std::unique_ptr<CRsaPublicKey> p = CRsaPublicKey::FromPem(std::string(pData, static_cast<std::size_t>(n)));
        BIO_free(pBio);
        return p;
    }();
    return pKey.get();
}

std::string Encrypt(const std::string& strPlain)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, SiteKey(), nullptr);
    std::vector<unsigned char> out(static_cast<std::size_t>(EVP_PKEY_get_size(SiteKey())));
    std::size_t n = out.size();
    bool bOk = ctx != nullptr && EVP_PKEY_sign_init(ctx) > 0 &&
               EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
               EVP_PKEY_sign(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(strPlain.data()),
                             strPlain.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    return bOk ? std::string(reinterpret_cast<const char*>(out.data()), n) : std::string();
}

// The ciphertext as a site or a browser may send it.
std::string Encode(const std::string& strCipher, std::uint8_t form)
{
    std::string strText = (form & 2) != 0 ? EncodeBase64(strCipher, BASE64_NO_CRLF) : EncodeClientTokenValue(strCipher);
    if ((form & 4) == 0) return strText;
    std::string strEscaped;  // percent-encoded as a framework would
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : strText) {
        if (c == '+' || c == '/' || c == '=') {
            strEscaped += '%';
            strEscaped += kHex[c >> 4];
            strEscaped += kHex[c & 15];
        } else {
            strEscaped += static_cast<char>(c);
        }
    }
    return strEscaped;
}

void CheckRoundTrip(const std::string& strValue)
{
    std::string strBytes;
    if (!DecodeClientTokenValue(strValue, strBytes)) {
        if (!strBytes.empty()) std::abort();  // a refusal leaves nothing behind
        return;
    }
    std::string strBack;
    if (!DecodeClientTokenValue(EncodeClientTokenValue(strBytes), strBack) || strBack != strBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0) return 0;
    const std::string strPlaintext = GetDevelopmentGatewaySettings().ClientTokenPlaintext;
    const std::uint8_t form = pData[0];
    const std::string strRest(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    CStringMap headers;

    if ((form & 1) == 0) {
        CheckRoundTrip(strRest);
        headers["COOKIE"] = strRest;
        CheckClientToken(headers, SitePublicKey(), strPlaintext);
        CheckClientToken(headers, nullptr, strPlaintext);
        for (EClientTokenFormat format : {EClientTokenFormat::Expiring, EClientTokenFormat::Unknown}) {
            CheckClientToken(headers, SitePublicKey(), strPlaintext, CClientTokenPolicy{format, 1800000000});
        }
        return 0;
    }

    const std::size_t nNul = strRest.find('\0');
    std::string strPlain = strRest.substr(0, nNul);
    const std::string strTail = nNul == std::string::npos ? std::string() : strRest.substr(nNul + 1);
    if (strPlain.size() > 200) strPlain.resize(200);  // what fits a 2048-bit block with its padding
    const std::string strCipher = Encrypt(strPlain);
    if (strCipher.empty()) std::abort();
    headers["COOKIE"] = "theme=dark; clientAuthToken=" + Encode(strCipher, form) + strTail;
    const EClientTokenResult result = CheckClientToken(headers, SitePublicKey(), strPlaintext);
    // The value ends at the first ";": a tail that starts with one leaves the token intact. A
    // valid token is never hidden by other pairs; a failing one decides only when it is the
    // sole candidate.
    if (strTail.empty() || strTail[0] == ';') {
        if (strPlain == strPlaintext) {
            if (result != EClientTokenResult::Valid) std::abort();
        } else if (strTail.find("clientAuthToken") == std::string::npos) {
            if (result != EClientTokenResult::NotMatching) std::abort();
        }
    }
    return 0;
}
