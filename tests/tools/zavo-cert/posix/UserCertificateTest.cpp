/*
 * Creates the user's server certificate and authority in a temporary home and checks them from
 * several sides: file modes and PEM content, openssl verify, and a TLS handshake in memory. Each
 * test begins with CreateUserCertificate and then reads zavo.pem and zavo-ca.pem back from the
 * data folder. The rest covers making both again, a data folder moved by XDG_DATA_HOME, and a host
 * name that must be refused before anything is written.
 */
#include "tools/zavo-cert/UserCertificate.h"

#include "gateway/GatewayDefaults.h"
#include "platform/process/posix/ChildProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/zavo-cert/CertTestHome.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kHost = kDevEndpointHostName;

// Masked to the permission bits, so the result can be compared with a plain combination of
// fs::perms values.
fs::perms Mode(const std::string& strPath)
{
    return fs::status(strPath).permissions() & fs::perms::mask;
}

// Counts each place where strWhat begins, overlapping ones included, as the search goes on one
// character further.
std::size_t Count(const std::string& strText, const std::string& strWhat)
{
    std::size_t n = 0;
    for (std::size_t i = strText.find(strWhat); i != std::string::npos; i = strText.find(strWhat, i + 1)) ++n;
    return n;
}

// The handshake of a server using zavo.pem as Zavo loads it and a client that trusts nothing but
// zavo-ca.pem and checks the host name, over a pair of memory BIOs.
bool Handshake(const std::string& strServerPem, const std::string& strAuthorityPem, const std::string& strHost,
               long& nVerifyResult)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> serverCtx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> clientCtx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    // The chain file call takes the first certificate as the server's own and the following ones
    // as its chain; the key comes from the same file. A failure here returns before nVerifyResult
    // is set, so the caller's value stays.
    if (SSL_CTX_use_certificate_chain_file(serverCtx.get(), strServerPem.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(serverCtx.get(), strServerPem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(serverCtx.get()) != 1 ||
        SSL_CTX_load_verify_locations(clientCtx.get(), strAuthorityPem.c_str(), nullptr) != 1) {
        return false;
    }
    // Without SSL_VERIFY_PEER the client would finish the handshake even when the certificate
    // fails the check.
    SSL_CTX_set_verify(clientCtx.get(), SSL_VERIFY_PEER, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> server(SSL_new(serverCtx.get()), &SSL_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> client(SSL_new(clientCtx.get()), &SSL_free);
    // This call makes the name part of the certificate check; the next one only sends the name to
    // the server.
    SSL_set1_host(client.get(), strHost.c_str());
    SSL_set_tlsext_host_name(client.get(), strHost.c_str());
    BIO* pClientEnd = nullptr;
    BIO* pServerEnd = nullptr;
    // Size 0 asks for OpenSSL's default buffers. What one end writes the other can read, so no
    // socket or thread is needed.
    BIO_new_bio_pair(&pClientEnd, 0, &pServerEnd, 0);
    // SSL_set_bio takes ownership, and one BIO used for both reading and writing counts once, so
    // each end is freed with its SSL object.
    SSL_set_bio(client.get(), pClientEnd, pClientEnd);
    SSL_set_bio(server.get(), pServerEnd, pServerEnd);
    SSL_set_connect_state(client.get());
    SSL_set_accept_state(server.get());
    bool bClientDone = false;
    bool bServerDone = false;
    // Client and server take turns: the client sends its hello and waits, the server answers and
    // waits, and so on. The limit of 20 rounds ends a handshake in which both sides keep waiting;
    // the function then returns false.
    for (int i = 0; i < 20 && !(bClientDone && bServerDone); ++i) {
        for (auto [pSsl, pDone] : {std::pair{client.get(), &bClientDone}, std::pair{server.get(), &bServerDone}}) {
            if (*pDone) continue;
            const int n = SSL_do_handshake(pSsl);
            const int nError = SSL_get_error(pSsl, n);
            if (n == 1) {
                *pDone = true;
            } else if (nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE) {
                // The client's result is reported whichever side failed, since only the client
                // checks a certificate. SSL_get_error also looks at the thread's error queue, so
                // entries left there could mislead a later handshake.
                nVerifyResult = SSL_get_verify_result(client.get());
                ERR_clear_error();
                return false;
            }
        }
    }
    nVerifyResult = SSL_get_verify_result(client.get());
    return bClientDone && bServerDone;
}

class UserCertificateTest : public ::testing::Test {
protected:
    CertTestHome m_home;
};

TEST_F(UserCertificateTest, CreateWritesTheFilesWithoutTheAuthorityKey)
{
    const CCertResult result = CreateUserCertificate(kHost);
    ASSERT_TRUE(result.bOk) << result.messages.back().strText;
    const std::string strServerPem = m_home.ZavoFolder() + "/zavo.pem";
    const std::string strAuthorityPem = m_home.ZavoFolder() + "/zavo-ca.pem";
    ASSERT_EQ(result.messages.size(), 3u);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the text.
    EXPECT_EQ(result.messages[0].strText.rfind("wrote " + strServerPem + ": the server certificate for " + kHost, 0),
              0u)
        << result.messages[0].strText;
    EXPECT_EQ(result.messages[1].strText.rfind("wrote " + strAuthorityPem, 0), 0u) << result.messages[1].strText;

    // Only the two files, private where they must be, the folders as the XDG rules make them.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_home.ZavoFolder()), fs::directory_iterator()), 2);
    // zavo.pem holds the server's key, so only the owner may read it. zavo-ca.pem has no key and
    // may be read by others.
    EXPECT_EQ(Mode(strServerPem), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Mode(strAuthorityPem),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // None of these folders exists in a fresh home, so their modes are the ones creation gave
    // them.
    for (const std::string& strFolder :
         {m_home.Path() + "/.local", m_home.Path() + "/.local/share", m_home.ZavoFolder()}) {
        EXPECT_EQ(Mode(strFolder), fs::perms::owner_all) << strFolder;
    }

    // zavo.pem: the server certificate, the authority as its chain, and one key, the server's.
    const std::string strServer = ReadWholeFile(strServerPem);
    const std::string strAuthority = ReadWholeFile(strAuthorityPem);
    EXPECT_EQ(Count(strServer, "-----BEGIN CERTIFICATE-----"), 2u);
    EXPECT_EQ(Count(strServer, "PRIVATE KEY-----"), 2u);  // one BEGIN, one END
    EXPECT_EQ(Count(strAuthority, "PRIVATE KEY"), 0u);
    EXPECT_EQ(CertificatesAsDer(strServer).at(1), CertificatesAsDer(strAuthority).at(0));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(strServer.data(), static_cast<int>(strServer.size())),
                                                  &BIO_free);
    // The PEM reader passes over the certificates until it meets a private key.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(ReadCertificateAt(strServer, 0).get(), key.get()), 1);
    // The second certificate is the authority, and the key must not be its own. The mismatch
    // leaves an entry in OpenSSL's error queue, hence the clearing.
    EXPECT_EQ(X509_check_private_key(ReadCertificateAt(strServer, 1).get(), key.get()), 0);
    ERR_clear_error();

    // A second opinion from the openssl program: it takes the first certificate in zavo.pem and
    // checks purpose, host name and chain.
    CProgramRun run = RunProgram(
        "openssl",
        {"verify", "-purpose", "sslserver", "-verify_hostname", kHost, "-CAfile", strAuthorityPem, strServerPem},
        10000);
    EXPECT_TRUE(run.Succeeded()) << run.strOutput << run.strErrors;
}

TEST_F(UserCertificateTest, TlsClientTrustingTheAuthorityAcceptsTheServer)
{
    ASSERT_TRUE(CreateUserCertificate(kHost).bOk);
    const std::string strServerPem = m_home.ZavoFolder() + "/zavo.pem";
    const std::string strAuthorityPem = m_home.ZavoFolder() + "/zavo-ca.pem";
    // Starts at a value other than X509_V_OK, so a Handshake that fails while loading the files
    // cannot look like a good check.
    long nVerify = -1;
    EXPECT_TRUE(Handshake(strServerPem, strAuthorityPem, kHost, nVerify));
    EXPECT_EQ(nVerify, X509_V_OK);
    // The same server under another name is refused by the host name check.
    EXPECT_FALSE(Handshake(strServerPem, strAuthorityPem, "app." + kHost.substr(kHost.find('.') + 1), nVerify));
    // The exact code matters: the chain is still accepted, and only the name is the reason for the
    // refusal.
    EXPECT_EQ(nVerify, X509_V_ERR_HOSTNAME_MISMATCH);
}

TEST_F(UserCertificateTest, CreateAgainReplacesBothWithANewAuthority)
{
    // A lifetime of 10 days sets this certificate apart from the next one, made with the default,
    // so the day count at the end shows which is in place.
    ASSERT_TRUE(CreateUserCertificate(kHost, 10).bOk);
    const std::string strServerPem = m_home.ZavoFolder() + "/zavo.pem";
    const std::string strAuthorityPem = m_home.ZavoFolder() + "/zavo-ca.pem";
    // Kept in memory because the second creation overwrites both files.
    const std::string strOldServer = ReadWholeFile(strServerPem);
    const std::string strOldAuthority = ReadWholeFile(strAuthorityPem);
    const CCertResult result = CreateUserCertificate(kHost);
    ASSERT_TRUE(result.bOk);
    EXPECT_NE(ReadWholeFile(strAuthorityPem), strOldAuthority);
    EXPECT_NE(CertificatesAsDer(ReadWholeFile(strServerPem)).at(0), CertificatesAsDer(strOldServer).at(0));
    // Still two files: replacing leaves no backup or temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_home.ZavoFolder()), fs::directory_iterator()), 2);
    // The old server certificate does not chain to the new authority.
    TempDir dir;
    const std::string strOld = dir.Path() + "/old.pem";
    std::ofstream(strOld) << strOldServer;
    CProgramRun run = RunProgram("openssl", {"verify", "-CAfile", strAuthorityPem, strOld}, 10000);
    EXPECT_NE(run.nExitCode, 0);
    const CCertResult status = DescribeUserCertificate("");
    ASSERT_TRUE(status.bOk);
    EXPECT_NE(status.messages.at(0).strText.find("(825 days left)"), std::string::npos)
        << status.messages.at(0).strText;
}

TEST_F(UserCertificateTest, DataFolderFollowsXdgDataHome)
{
    // CertTestHome starts with XDG_DATA_HOME unset, which leads to .local/share. Set saves the
    // earlier state and the destructor restores it.
    m_home.Set("XDG_DATA_HOME", m_home.Path() + "/elsewhere/data");
    ASSERT_TRUE(CreateUserCertificate(kHost).bOk);
    EXPECT_TRUE(fs::is_regular_file(m_home.Path() + "/elsewhere/data/zavo/zavo.pem"));
    // The default folder must not be made as well when the variable points elsewhere.
    EXPECT_FALSE(fs::exists(m_home.Path() + "/.local"));
    CUserCertificateFiles files;
    // The lookup must follow the variable just as creation does, or other code would search in the
    // wrong folder.
    ASSERT_TRUE(GetUserCertificateFiles(files));
    EXPECT_EQ(files.strAuthorityPem, m_home.Path() + "/elsewhere/data/zavo/zavo-ca.pem");
}

TEST_F(UserCertificateTest, RefusesWhatACertificateCannotName)
{
    // A space is not valid in a host name, and in OpenSSL's text form of alternative names a comma
    // starts another entry, so such a text could add x.test as a second name.
    const CCertResult result = CreateUserCertificate("bad host,DNS:x.test");
    EXPECT_FALSE(result.bOk);
    ASSERT_FALSE(result.messages.empty());
    EXPECT_TRUE(result.messages.back().bError);
    // The name is refused before the data folder is made, so a failed call leaves nothing behind.
    EXPECT_FALSE(fs::exists(m_home.ZavoFolder()));
}

}  // namespace
