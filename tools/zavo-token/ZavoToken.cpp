// zavo-token: the trusted site's side of the client token. "keygen" makes the RSA key pair
// (the private key stays with the site, the public key goes beside zavo as "zavo_auth.pem");
// "issue" prints the cookie value for a plaintext: the PKCS#1 v1.5 private-key "encryption"
// that zavo reverses with the public key, in Base64url without padding. With --expires the
// plaintext carries its expiry (gateway/ClientTokenForm.h), for endpoints set to
// TokenFormat=expiring.
#include "gateway/ClientTokenForm.h"
#include "gateway/GatewayDefaults.h"
#include "gateway/GatewaySettings.h"
#include "platform/Profile.h"
#include "tools/ToolCommandLine.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Given to SplitToolCommandLine and printed again after an unknown command. The defaults named in
// it (2048 bits, the two file names, 24h) are set in KeyGen and Issue and must be changed in both
// places.
constexpr const char* kHelp = "Usage:\n"
                              "  zavo-token keygen [--bits N] [--private FILE] [--public FILE]\n"
                              "      Makes an RSA key pair (default 2048 bits). The private key (default\n"
                              "      site-token-key.pem, readable by its owner only) stays with the trusted site;\n"
                              "      the public key (default zavo_auth.pem) goes beside the zavo executable.\n"
                              "      Existing files are never overwritten.\n"
                              "  zavo-token issue --key FILE [--plaintext TEXT | --plaintext-file FILE]\n"
                              "                   [--expires DURATION [--profile FILE]]\n"
                              "      Prints the value of the clientAuthToken cookie for the plaintext: RSA\n"
                              "      private-key encryption with PKCS#1 v1.5 padding, then Base64url without\n"
                              "      padding. The plaintext must equal the endpoint's ClientTokenPlaintext\n"
                              "      (28 bytes). --plaintext-file - reads it from standard input; a trailing\n"
                              "      line end is dropped. Without either, the development plaintext is used.\n"
                              "      --expires issues a token for an endpoint with TokenFormat=expiring that\n"
                              "      is accepted for DURATION from now: a number with the suffix s, m, h or d\n"
                              "      (for example 12h); the plaintext is then followed by \":\" and the expiry\n"
                              "      in decimal Unix seconds (UTC). DURATION may be at most the endpoint's\n"
                              "      TokenMaxLifetime (section [Gateway] of the profile given with --profile,\n"
                              "      the deployment's zavo.ini; default 24h): the endpoint refuses a token\n"
                              "      whose expiry lies further ahead.\n"
                              "  zavo-token --help\n";

// Length in bytes of the plaintext before any expiry is added. Issue only warns about another
// length and still makes the token.
constexpr std::size_t kPlaintextLength = 28;

// These deleters free the key, the context and the file on every early return. unique_ptr does not
// call them for a null pointer, which matters for fclose, as it must not be given one.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using File = std::unique_ptr<FILE, FileClose>;

// Prints the message and then empties OpenSSL's error queue, one indented line for each entry.
// After failures that have nothing to do with OpenSSL the queue is normally empty and only the
// message appears. The fixed result 1 lets callers write "return Fail(...)".
int Fail(const std::string& strText)
{
    std::cerr << "zavo-token: " << strText << '\n';
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof(buffer));
        std::cerr << "  " << buffer << '\n';
    }
    return 1;
}

// The value of "--name VALUE" at args[i]; advances i. False when the value is missing.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string& strValue)
{
    if (i + 1 >= args.size()) {
        return false;
    }
    strValue = args[++i];
    return true;
}

// Creates a file that did not exist, readable by its owner only when bPrivate.
File CreateNew(const std::string& strPath, bool bPrivate)
{
    if (std::filesystem::exists(strPath)) {
        return nullptr;
    }
    // The "x" makes fopen fail if the file exists, so one that appears after the check above is
    // not overwritten either.
    File file(std::fopen(strPath.c_str(), "wx"));
    if (file && bPrivate) {
        std::error_code ec;
        std::filesystem::permissions(strPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
        // A private file whose mode could not be set must not stay behind: it is closed, then
        // deleted, and the caller gets null as if it had never been created. The key is written
        // only after this returns.
        if (ec) {
            file.reset();
            std::filesystem::remove(strPath, ec);
        }
    }
    return file;
}

// Reads the options, makes sure both paths are free, generates the key and writes the private file
// before the public one.
int KeyGen(const std::vector<std::string>& args)
{
    std::string strPrivate = "site-token-key.pem";
    std::string strPublic = "zavo_auth.pem";
    unsigned nBits = 2048;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string strOption = args[i];
        std::string strValue;
        // Unknown options are refused before a value is taken, so the last else below can only
        // mean --bits.
        if (strOption != "--private" && strOption != "--public" && strOption != "--bits") {
            return Fail("unknown option " + strOption + " (see --help)");
        }
        if (!TakeValue(args, i, strValue)) {
            return Fail(strOption + " needs a value");
        }
        if (strOption == "--private") {
            strPrivate = strValue;
        } else if (strOption == "--public") {
            strPublic = strValue;
        } else {
            nBits = static_cast<unsigned>(std::strtoul(strValue.c_str(), nullptr, 10));
            // Text without digits gives 0 from strtoul and is refused by the lower bound.
            if (nBits < 1024 || nBits > 16384) {
                return Fail("--bits must be between 1024 and 16384");
            }
        }
    }
    // Both names are checked before the key is made, because generating a large one takes long,
    // and a taken public name would otherwise be noticed only after the private key had been
    // written.
    if (std::filesystem::exists(strPrivate) || std::filesystem::exists(strPublic)) {
        return Fail("refusing to overwrite " + (std::filesystem::exists(strPrivate) ? strPrivate : strPublic));
    }
    Pkey key(EVP_RSA_gen(nBits));
    if (!key) {
        return Fail("cannot generate the RSA key");
    }
    File privateFile = CreateNew(strPrivate, true);
    if (!privateFile) {
        return Fail("cannot create " + strPrivate);
    }
    // The key is written without a passphrase, hence the owner-only file. The flush brings a full
    // disk to light here; the deleter closes the file later and ignores the result of fclose.
    if (!PEM_write_PrivateKey(privateFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        std::fflush(privateFile.get()) != 0) {
        return Fail("cannot write " + strPrivate);
    }
    File publicFile = CreateNew(strPublic, false);
    if (!publicFile) {
        return Fail("cannot create " + strPublic);
    }
    if (!PEM_write_PUBKEY(publicFile.get(), key.get()) || std::fflush(publicFile.get()) != 0) {
        return Fail("cannot write " + strPublic);
    }
    std::cerr << "wrote " << strPrivate << " (private, keep with the site) and " << strPublic
              << " (public, beside zavo)\n";
    return 0;
}

// The profile's [Gateway] TokenMaxLifetime, read as Zavo reads it; a profile without the key
// keeps the default. False when the file is missing or the value is no duration.
bool ReadMaxLifetime(const std::string& strPath, std::int64_t& llSeconds, std::string& strText)
{
    // The file is checked first so that a mistyped path is an error, not a profile that merely
    // lacks the key.
    if (std::error_code ec; !std::filesystem::is_regular_file(strPath, ec)) {
        return false;
    }
    CProfile profile;
    profile.SetPath(strPath);
    const std::string strValue = profile.GetProfileString(kGatewayProfileSection, kTokenMaxLifetimeKey, "");
    // Success without touching llSeconds or strText: the caller has already put the default in
    // both.
    if (strValue.empty()) {
        return true;
    }
    // The text is kept as written, so that an error about --expires can quote the limit in the
    // profile's own words.
    strText = strValue;
    return ParseTokenDuration(strValue, llSeconds);
}

// Encodes as ordinary Base64, then drops the '=' padding and swaps '+' and '/' for '-' and '_',
// which need no escaping in a cookie or URL.
std::string Base64Url(const std::vector<unsigned char>& bytes)
{
    // Four characters for each started group of three bytes, plus one for the zero byte
    // EVP_EncodeBlock puts at the end. For 256 bytes that is 4 * 86 + 1 = 345. The function
    // returns 344, the resize drops the zero byte, and without the two '=' 342 characters remain.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

// Collects the options, checks them against each other, adds the expiry if asked, and signs the
// plaintext with the site's key. Only the token goes to standard output; notes, warnings and
// errors go to standard error, so a script can capture the token alone.
int Issue(const std::vector<std::string>& args)
{
    std::string strKey;
    std::string strPlaintext = kDevClientTokenPlaintext;
    // Cleared as soon as a plaintext is given, even one equal to the development text, so the
    // notice below appears only when the default is really used.
    bool bDevelopment = true;
    std::int64_t llLifetime = 0;
    std::int64_t llMaxLifetime = kDefaultTokenMaxLifetimeSeconds;
    // The same limit as kDefaultTokenMaxLifetimeSeconds in words, used only in the error message;
    // the two must be changed together.
    std::string strMaxLifetime = "24h";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string strOption = args[i];
        std::string strValue;
        if (strOption != "--key" && strOption != "--plaintext" && strOption != "--plaintext-file" &&
            strOption != "--expires" && strOption != "--profile") {
            return Fail("unknown option " + strOption + " (see --help)");
        }
        if (!TakeValue(args, i, strValue)) {
            return Fail(strOption + " needs a value");
        }
        if (strOption == "--key") {
            strKey = strValue;
        } else if (strOption == "--profile") {
            // Replaces the default limit. It is compared with --expires only after the loop, so
            // the two options may come in either order.
            if (!ReadMaxLifetime(strValue, llMaxLifetime, strMaxLifetime)) {
                return Fail(strValue + " names no valid TokenMaxLifetime in [Gateway] (or cannot be read)");
            }
        } else if (strOption == "--expires") {
            if (!ParseTokenDuration(strValue, llLifetime)) {
                return Fail("--expires needs a duration such as 90s, 30m, 12h or 7d");
            }
        } else if (strOption == "--plaintext") {
            strPlaintext = strValue;
            bDevelopment = false;
        } else {
            std::ifstream fileIn;
            // Standard input unless a file is opened. fileIn is declared outside the inner block
            // because pIn may point to it until the text has been read.
            std::istream* pIn = &std::cin;
            if (strValue != "-") {
                fileIn.open(strValue, std::ios::binary);
                if (!fileIn) {
                    return Fail("cannot read " + strValue);
                }
                pIn = &fileIn;
            }
            // Reads the raw bytes, blanks and line ends included, as each of them counts towards
            // the length.
            strPlaintext.assign(std::istreambuf_iterator<char>(*pIn), std::istreambuf_iterator<char>());
            // At most one line end is dropped, in this order, so "abc\r\n" and "abc\n" both give
            // "abc", while "abc\n\n" keeps one "\n". An editor's final line end would otherwise
            // make 29 bytes out of 28.
            if (!strPlaintext.empty() && strPlaintext.back() == '\n') strPlaintext.pop_back();
            if (!strPlaintext.empty() && strPlaintext.back() == '\r') strPlaintext.pop_back();
            bDevelopment = false;
        }
    }
    if (strKey.empty()) {
        return Fail("issue needs --key FILE (the site's private key)");
    }
    // Refused here because the endpoint would turn such a token down. With the default limit of
    // 24h (86400 seconds) --expires 7d (604800) fails, and 12h (43200) passes. Without --expires
    // the lifetime is 0 and passes.
    if (llLifetime > llMaxLifetime) {
        return Fail("--expires may be at most " + strMaxLifetime +
                    ", the endpoint's TokenMaxLifetime: it refuses tokens that live longer");
    }
    if (bDevelopment) {
        std::cerr << "zavo-token: using the development plaintext\n";
    }
    // Must come before the expiry is added: the 28 bytes count the plain text alone, and the
    // suffix would make each expiring token look wrong.
    if (strPlaintext.size() != kPlaintextLength) {
        std::cerr << "zavo-token: warning: the plaintext has " << strPlaintext.size()
                  << " bytes; the endpoint accepts only " << kPlaintextLength << "\n";
    }
    // Without --expires the plaintext stays as it is. Otherwise the expiry is the present time
    // plus the lifetime, both in seconds: with a ten-digit time 28 bytes become 28 + 1 + 10 = 39.
    if (llLifetime > 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t llExpiry = std::chrono::duration_cast<std::chrono::seconds>(now).count() + llLifetime;
        strPlaintext = MakeExpiringTokenPlaintext(strPlaintext, llExpiry);
        std::cerr << "zavo-token: the token expires at " << llExpiry << " (Unix seconds, UTC)\n";
    }
    File keyFile(std::fopen(strKey.c_str(), "rb"));
    if (!keyFile) {
        return Fail("cannot open " + strKey);
    }
    // With no callback given, OpenSSL asks for the passphrase on the terminal if the key file is
    // encrypted.
    Pkey key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    // A key of another kind, such as an EC key, loads without error and is turned away here, as
    // the padding set below exists for RSA only.
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
        return Fail(strKey + " holds no RSA private key");
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Signing without a digest is the raw PKCS#1 v1.5 type-1 operation: the public key's
    // verify-recover gives the plaintext back.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        return Fail("cannot prepare the RSA operation");
    }
    // The size of the key's modulus, 256 bytes for 2048 bits, which is also the length of the
    // result.
    std::vector<unsigned char> cipher(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    // Goes in as the room in the buffer and comes back as the length written, hence the resize
    // after the call.
    std::size_t nCipher = cipher.size();
    // The padding takes at least 11 bytes, so a 1024-bit key (128 bytes) has room for 117 bytes
    // and a 2048-bit key for 245. A longer plaintext makes the call fail.
    if (EVP_PKEY_sign(ctx.get(), cipher.data(), &nCipher, reinterpret_cast<const unsigned char*>(strPlaintext.data()),
                      strPlaintext.size()) <= 0) {
        return Fail("cannot encrypt the plaintext (too long for the key?)");
    }
    cipher.resize(nCipher);
    std::cout << Base64Url(cipher) << '\n';
    return 0;
}

}  // namespace

// Hands the remaining arguments to the command and returns its status: 0 for success, 1 for any
// failure inside keygen or issue, wrong options included, and 2 for an unknown command.
int main(int argc, char** argv)
{
    std::string strCommand;
    std::vector<std::string> args;
    int nStatus = 0;
    if (!SplitToolCommandLine(argc, argv, kHelp, strCommand, args, nStatus)) {
        return nStatus;
    }
    if (strCommand == "keygen") {
        return KeyGen(args);
    }
    if (strCommand == "issue") {
        return Issue(args);
    }
    std::cerr << "zavo-token: unknown command " << strCommand << "\n" << kHelp;
    return 2;
}
