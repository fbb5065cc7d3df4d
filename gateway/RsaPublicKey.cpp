#include "gateway/RsaPublicKey.h"

#include "platform/ThreadEnd.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <vector>

struct CRsaPublicKey::Key {
    EVP_PKEY* pKey = nullptr;
    // Tells keys apart for the per-thread contexts, even when one is freed and another is
    // allocated at its address.
    std::uint64_t nSerial = 0;
    ~Key() { EVP_PKEY_free(pKey); }
};

namespace {
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};

std::atomic<std::uint64_t> g_nNextSerial{1};
constexpr std::size_t kMaxPemBytes = 1 << 20;

EVP_PKEY* ReadRsaPublicKey(BIO* pBio)
{
    EVP_PKEY* pKey = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&pKey, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (pBio == nullptr || !decoder || !OSSL_DECODER_from_bio(decoder.get(), pBio) || pKey == nullptr ||
        !EVP_PKEY_is_a(pKey, "RSA")) {
        EVP_PKEY_free(pKey);
        return nullptr;
    }
    return pKey;
}

// One verification context per worker thread, made for the key it was made with: creating and
// initialising one fetches the algorithm from OpenSSL's shared store, under its locks, and was a
// visible part of each API call. The context holds a reference to its key.
struct CThreadVerifyContext {
    std::uint64_t nSerial = 0;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx;

    EVP_PKEY_CTX* For(EVP_PKEY* pKey, std::uint64_t nKeySerial)
    {
        if (nSerial != nKeySerial || !ctx) {
            ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, pKey, nullptr));
            nSerial = nKeySerial;
            if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
                ctx.reset();
            }
        }
        return ctx.get();
    }
};
// The last signatures one worker thread recovered, with what they recovered to: for one key and
// one signature the result never changes, and a page sends the same cookie with every call.
// Only signatures that checked are kept, so no outside input can fill it with failures.
struct CThreadRecoveryCache {
    static constexpr std::size_t kEntries = 8;
    struct Entry {
        std::string strSignature;
        std::string strData;
    };
    std::uint64_t nSerial = 0;
    Entry entries[kEntries];
    std::size_t nNext = 0;

    // Every entry is compared in full, in constant time, so how long a lookup takes says nothing
    // about how much of a signature matched a kept one.
    const std::string* Find(std::uint64_t nKeySerial, const std::string& strSignature)
    {
        if (nSerial != nKeySerial) {
            *this = CThreadRecoveryCache();
            nSerial = nKeySerial;
            return nullptr;
        }
        const std::string* pFound = nullptr;
        for (const Entry& entry : entries) {
            const bool bSame = !strSignature.empty() && entry.strSignature.size() == strSignature.size() &&
                               CRYPTO_memcmp(entry.strSignature.data(), strSignature.data(), strSignature.size()) == 0;
            pFound = bSame ? &entry.strData : pFound;
        }
        return pFound;
    }
    void Add(const std::string& strSignature, const std::string& strData)
    {
        entries[nNext] = Entry{strSignature, strData};
        nNext = (nNext + 1) % kEntries;
    }
};
}  // namespace

CRsaPublicKey::CRsaPublicKey(std::unique_ptr<Key> pKey) : m_pKey(std::move(pKey)) { }

CRsaPublicKey::~CRsaPublicKey() = default;

std::unique_ptr<CRsaPublicKey> CRsaPublicKey::FromPemFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::string strPem;
    char buffer[4096];
    // A key file is a few hundred bytes; anything past the limit is not one.
    while (in && strPem.size() <= kMaxPemBytes) {
        in.read(buffer, sizeof(buffer));
        strPem.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return in.bad() || strPem.size() > kMaxPemBytes ? nullptr : FromPem(strPem);
}

std::unique_ptr<CRsaPublicKey> CRsaPublicKey::FromPem(const std::string& strPem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size())));
    auto pKey = std::make_unique<Key>();
    pKey->pKey = ReadRsaPublicKey(bio.get());
    if (pKey->pKey == nullptr) {
        return nullptr;
    }
    pKey->nSerial = g_nNextSerial++;
    return std::unique_ptr<CRsaPublicKey>(new CRsaPublicKey(std::move(pKey)));
}

std::size_t CRsaPublicKey::Size() const
{
    return static_cast<std::size_t>(EVP_PKEY_get_size(m_pKey->pKey));
}

bool CRsaPublicKey::Recover(const std::string& strSignature, std::string& strData) const
{
    CThreadRecoveryCache& recovered = PerThread<CThreadRecoveryCache>();
    if (const std::string* pKept = recovered.Find(m_pKey->nSerial, strSignature)) {
        strData = *pKept;
        return true;
    }
    CThreadVerifyContext& verify = PerThread<CThreadVerifyContext>();
    EVP_PKEY_CTX* ctx = verify.For(m_pKey->pKey, m_pKey->nSerial);
    if (ctx == nullptr) {
        return false;
    }
    std::vector<unsigned char> out(Size());
    std::size_t nOut = out.size();
    if (EVP_PKEY_verify_recover(ctx, out.data(), &nOut, reinterpret_cast<const unsigned char*>(strSignature.data()),
                                strSignature.size()) <= 0) {
        verify.ctx.reset();  // made afresh next time, whatever state the failure left
        return false;
    }
    strData.assign(reinterpret_cast<const char*>(out.data()), nOut);
    recovered.Add(strSignature, strData);
    return true;
}
