// The client token check of one API call: a page sends the same cookie with every call, so the
// steady state is a repeated cookie; beside it, the RSA recovery alone, which every call paid
// before the check kept what it had recovered.
//   zavo-bench-token-check [--benchmark_filter=...]
#include "gateway/ClientToken.h"
#include "gateway/ClientTokenEncoding.h"
#include "gateway/RsaPublicKey.h"
#include "tests/support/TokenTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kPlain = "0123456789abcdefghijklmnopqr";

struct Fixture {
    tokentest::Pkey key = tokentest::MakeRsaKey();
    std::unique_ptr<CRsaPublicKey> pPublic = tokentest::PublicKeyOf(key.get());
    std::string strCookie = "other=1; clientAuthToken=" + EncodeClientTokenValue(tokentest::Encrypt(key.get(), kPlain));
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void RepeatedCookie(benchmark::State& state)
{
    Fixture& f = Shared();
    const CStringMap headers{{"COOKIE", f.strCookie}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckClientToken(headers, f.pPublic.get(), kPlain));
    }
}
BENCHMARK(RepeatedCookie);

// A header stuffed with 2 900 tokens of another key, then the user's own: only the first
// kMaxTokenCandidates are tried, so this stays within a few RSA steps of RepeatedCookie.
void ThousandsOfForeignTokens(benchmark::State& state)
{
    Fixture& f = Shared();
    const tokentest::Pkey other = tokentest::MakeRsaKey();
    const std::string strForeign = "clientAuthToken=" + EncodeClientTokenValue(tokentest::Encrypt(other.get(), kPlain));
    std::string strCookie;
    for (int i = 0; i < 2900; ++i) {
        strCookie += strForeign + "; ";
    }
    const CStringMap headers{{"COOKIE", strCookie + f.strCookie}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckClientToken(headers, f.pPublic.get(), kPlain));
    }
}
BENCHMARK(ThousandsOfForeignTokens);

// What every call paid before the check kept what it had recovered: the RSA step alone, with a
// verification context made once.
void RsaRecoveryAlone(benchmark::State& state)
{
    Fixture& f = Shared();
    std::string strCipher;
    DecodeClientTokenValue(f.strCookie.substr(f.strCookie.find("clientAuthToken=") + 16), strCipher);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.key.get(), nullptr);
    EVP_PKEY_verify_recover_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::vector<unsigned char> out(strCipher.size());
    for (auto _ : state) {
        std::size_t n = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_verify_recover(
            ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(strCipher.data()), strCipher.size()));
    }
    EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(RsaRecoveryAlone);

}  // namespace

BENCHMARK_MAIN();
