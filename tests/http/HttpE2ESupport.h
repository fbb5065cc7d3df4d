#pragma once
// Shared pieces of the end-to-end tests: a temporary folder with the action log and test
// certificates, a TLS client on loopback, and a reader for the entries the log gained.
#include "http/HttpClient.h"
#include "http/HttpServer.h"
#include "http/HttpServerSetting.h"
#include "platform/ActionLog.h"
#include "platform/Socket.h"
#include "platform/Types.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

constexpr unsigned short kPort = 60342;
// Upper bound for anything a test waits for.
constexpr DWORD kBoundMs = 10000;

inline EVP_PKEY* NewKey()
{
    return EVP_EC_gen("P-256");
}

// A self-signed certificate for local.ledgro.test, signed with pKey.
inline X509* NewCertificate(EVP_PKEY* pKey)
{
    X509* pCert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(pCert), 1);
    X509_gmtime_adj(X509_getm_notBefore(pCert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(pCert), 3600L * 24);
    X509_set_pubkey(pCert, pKey);
    X509_NAME* pName = X509_get_subject_name(pCert);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("local.ledgro.test"),
                               -1, -1, 0);
    X509_set_issuer_name(pCert, pName);
    X509_sign(pCert, pKey, EVP_sha256());
    return pCert;
}

// Certificate and key in one PEM file; with bMismatch the key is another one than the certificate's.
inline void WritePem(const std::string& strPath, bool bMismatch)
{
    EVP_PKEY* pKey = NewKey();
    X509* pCert = NewCertificate(pKey);
    EVP_PKEY* pOther = bMismatch ? NewKey() : nullptr;
    FILE* f = std::fopen(strPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, pCert);
    PEM_write_PrivateKey(f, pOther != nullptr ? pOther : pKey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    EVP_PKEY_free(pOther);
    X509_free(pCert);
    EVP_PKEY_free(pKey);
}

// The process's temporary folder: action log ($XDG_CONFIG_HOME) and certificates.
class Environment : public ::testing::Environment {
public:
    // Several test files of one executable register it; the first sets the folder up and the
    // last to tear down removes it.
    void SetUp() override
    {
        if (Users()++ > 0) {
            return;
        }
        char templ[] = "/tmp/zavo-http-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Folder() = templ;
        setenv("XDG_CONFIG_HOME", templ, 1);
        ASSERT_TRUE(OpenActionLog());
        WritePem(GoodPem(), false);
        WritePem(MismatchedPem(), true);
    }
    void TearDown() override
    {
        if (--Users() == 0) {
            std::filesystem::remove_all(Folder());
        }
    }

    static int& Users()
    {
        static int nUsers = 0;
        return nUsers;
    }
    static std::string& Folder()
    {
        static std::string strFolder;
        return strFolder;
    }
    static std::string GoodPem() { return Folder() + "/zavo.pem"; }
    static std::string MismatchedPem() { return Folder() + "/mismatched.pem"; }
    static std::string MissingPem() { return Folder() + "/missing.pem"; }
    static std::string LogPath() { return Folder() + "/Zavo-Log.txt"; }
};

// Entries the action log gained since the mark, without their timestamps. An entry whose text
// holds line breaks shows as several lines, as in the file.
class LogCursor {
public:
    LogCursor() : m_offset(Size()) { }
    std::vector<std::string> Lines() const
    {
        std::ifstream in(Environment::LogPath(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::vector<std::string> lines;
        std::string strLine;
        while (std::getline(in, strLine)) {
            // "YYYY-MM-DD-HH:MM:SS: " opens every entry.
            if (strLine.size() >= 21 && strLine[4] == '-' && strLine[10] == '-' && strLine.compare(19, 2, ": ") == 0) {
                strLine.erase(0, 21);
            }
            lines.push_back(strLine);
        }
        return lines;
    }
    std::string Text() const
    {
        std::string strText;
        for (const std::string& strLine : Lines()) {
            strText += strLine + "\n";
        }
        return strText;
    }

private:
    static std::uintmax_t Size()
    {
        std::error_code ec;
        std::uintmax_t n = std::filesystem::file_size(Environment::LogPath(), ec);
        return ec ? 0 : n;
    }
    std::uintmax_t m_offset;
};

// A TCP connection to the endpoint on loopback (127.0.0.1 unless another address is given).
class TcpClient {
public:
    explicit TcpClient(const std::string& strAddress = "127.0.0.1")
    {
        int nError = 0;
        m_s = sys::ConnectTo(strAddress, kPort, &nError);
    }
    ~TcpClient()
    {
        if (m_s != INVALID_SOCKET) {
            sys::CloseSocket(m_s);
        }
    }
    bool IsConnected() const { return m_s != INVALID_SOCKET; }
    // Waits for the server to close; returns the bytes it sent before, or "<timeout>".
    std::string ReadUntilClosed(DWORD dwBoundMs = kBoundMs)
    {
        std::string strData;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBoundMs);
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || sys::WaitSocket(m_s, false, static_cast<DWORD>(left.count())) != 1) {
                return "<timeout>";
            }
            char buffer[4096];
            int n = sys::Receive(m_s, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                return strData;
            }
            strData.append(buffer, static_cast<std::size_t>(n));
        }
    }
    SOCKET m_s = INVALID_SOCKET;
};

// TLS over a TcpClient; the test certificate is self-signed, so it is not verified.
class TlsClient : public TcpClient {
public:
    TlsClient()
    {
        m_pCtx = SSL_CTX_new(TLS_client_method());
        if (!IsConnected() || m_pCtx == nullptr) {
            return;
        }
        m_pSSL = SSL_new(m_pCtx);
        SSL_set_fd(m_pSSL, m_s);
        m_bHandshake = SSL_connect(m_pSSL) == 1;
    }
    ~TlsClient()
    {
        if (m_pSSL != nullptr) {
            SSL_free(m_pSSL);
        }
        SSL_CTX_free(m_pCtx);
    }
    bool HandshakeDone() const { return m_bHandshake; }
    // False when the server stopped taking bytes (it dropped the connection).
    bool Send(const std::string& strData)
    {
        std::size_t sent = 0;
        while (sent < strData.size()) {
            int n = SSL_write(m_pSSL, strData.data() + sent, static_cast<int>(strData.size() - sent));
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything the server sends until it closes, or "<timeout>".
    std::string ReadAll(DWORD dwBoundMs = kBoundMs)
    {
        std::string strData;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBoundMs);
        for (;;) {
            if (SSL_pending(m_pSSL) == 0) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || sys::WaitSocket(m_s, false, static_cast<DWORD>(left.count())) != 1) {
                    return "<timeout>";
                }
            }
            char buffer[4096];
            int n = SSL_read(m_pSSL, buffer, sizeof(buffer));
            if (n <= 0) {
                ERR_clear_error();
                return strData;
            }
            strData.append(buffer, static_cast<std::size_t>(n));
        }
    }
    std::string Exchange(const std::string& strRequest)
    {
        if (!HandshakeDone() || !Send(strRequest)) {
            return "<no connection>";
        }
        return ReadAll();
    }

private:
    SSL_CTX* m_pCtx = nullptr;
    SSL* m_pSSL = nullptr;
    bool m_bHandshake = false;
};

// The plain server with its errors in the action log, as the program's own server has them.
class LoggingHttpServer : public CHttpServer {
public:
    ~LoggingHttpServer() override { Stop(); }
    void OnError(const std::string& strError) override { LogError(strError); }
};

// This system's values with short waits, as RunWebServer sets them, for the plain handler or
// the one given.
inline void UseSystemValues(CHttpServerSetting& s,
                            CHttpClientFactory client = RuntimeClassOf<CHttpClient, CThreadPoolClient>())
{
    s.FreeVirtualDirs();
    s.m_wListenPort = kPort;
    s.m_pClientClass = std::move(client);
    s.m_nThreadCount = 10;
    s.m_bKeepAlives = FALSE;
    s.m_bExpireImmediately = TRUE;
    s.m_bAllowNTLM = TRUE;
    s.m_nSSLProtocol = SSL_V2_OR_V3;
    s.m_strCertificateFile = Environment::GoodPem();
    s.m_dwSSLNegotiationTimeout = 400;
    s.m_dwIdleTimeout = 400;
    s.m_dwWriteTimeout = 2000;
}

// A server of its own for each test, stopped after it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { UseSystemValues(m_settings); }
    void TearDown() override { m_server.Stop(); }

    void StartServer()
    {
        LogCursor log;
        ASSERT_TRUE(m_server.Start(&m_settings)) << log.Text();
        ASSERT_TRUE(m_server.m_ThreadPool.WaitForWorkersStarted());
    }
    // Stops the server so that every entry of the connections is in the log.
    void StopServer() { m_server.Stop(); }

    CHttpServerSetting m_settings;
    LoggingHttpServer m_server;
};

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Runs step (send one byte, then wait a little for the server to close) until the server has
// closed the connection; the milliseconds until then, or -1 when it had not within dwBoundMs.
inline long long TrickleUntilDropped(const std::function<bool()>& step, DWORD dwBoundMs = kBoundMs)
{
    const auto start = std::chrono::steady_clock::now();
    while (MillisecondsSince(start) < dwBoundMs) {
        if (step()) {
            return MillisecondsSince(start);
        }
    }
    return -1;
}

// Replaces the one Date line's value, which changes every second, by "<date>" after checking its form.
inline std::string MaskDate(const std::string& strResponse)
{
    std::size_t pos = strResponse.find("\r\nDate: ");
    if (pos == std::string::npos) {
        return strResponse;
    }
    std::size_t start = pos + 8;
    std::size_t end = strResponse.find("\r\n", start);
    std::string strDate = strResponse.substr(start, end - start);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    bool bWellFormed = strDate.size() == 29 && strDate[3] == ',' && strDate.compare(25, 4, " GMT") == 0;
    return strResponse.substr(0, start) + (bWellFormed ? "<date>" : "<bad date:" + strDate + ">") +
           strResponse.substr(end);
}

}  // namespace e2e
