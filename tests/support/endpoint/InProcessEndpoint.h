#pragma once
// The real endpoint served inside a test process on 127.0.0.1:60342: a self-signed certificate,
// a site token key, the gateway's connection handler and the modules a suite registers. One per
// process, started on first use and stopped after the last test. With ZAVO_E2E_PROGRAM set
// (tests/support/endpoint/ProgramEndpoint.h) the built program serves instead, with the same
// certificate and key beside it and its own modules: the suites then test that build.
#include "gateway/ModuleRegistry.h"
#include "platform/Types.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TokenTestSupport.h"
#include "tests/support/endpoint/ProgramEndpoint.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class InProcessEndpoint {
public:
    struct Options {
        // Fills the registry, as the application's LoadModules would.
        std::function<void(CZavoModuleRegistry&)> registerModules;
        DWORD dwIdleTimeoutMs = 5000;
        DWORD dwHandshakeTimeoutMs = 5000;
        // Registry values the information module reads, in the registry file's form
        // (platform/RegistryFile.h): a file here, the program's own registry there.
        std::string strRegistry;
        // The built program's zavo.ini (in this process the suites set what they need directly).
        std::string strProfile;
    };

    // Starts the endpoint once per process (later calls return the same one, whatever their
    // options); the action log goes to a folder of its own.
    static InProcessEndpoint& Start(const Options& options);

    bool Serving() const { return m_bServing; }
    // The built program serves, not this process.
    bool External() const { return m_pProgram != nullptr; }
    EVP_PKEY* SiteKey() const { return m_siteKey.get(); }
    const std::string& Folder() const { return m_dir.Path(); }
    const std::string& LogPath() const { return m_strLog; }

    // A valid API call as a page of the trusted site makes it: Host, Referer, token cookie; the
    // arguments ("name=value&...", form-encoded) follow the command in the body.
    std::string ApiRequest(const std::string& strNamespace, const std::string& strCommand,
                           const std::string& strArguments = std::string()) const;
    // The cookie value of a valid token.
    std::string ValidToken() const;

    // The program's exit status when it served (0 is a clean end), else 0.
    int Stop();
    // The built program ended as Ctrl+C ends it, and started again with strProfile as its
    // zavo.ini: for settings it reads once at start. False (with a failure added) when it did
    // not end cleanly or does not serve again.
    bool RestartProgram(const std::string& strProfile);

private:
    void StartInProcess(const Options& options, const std::string& cert);
    explicit InProcessEndpoint(const Options& options);

    TempDir m_dir;
    std::string m_strLog;
    tokentest::Pkey m_siteKey;
    std::thread m_thread;
    std::unique_ptr<ProgramEndpoint> m_pProgram;
    bool m_bServing = false;
};

// A valid API call of the trusted site's page carrying the cookie value strToken.
std::string SiteApiRequest(const std::string& strToken, const std::string& strNamespace, const std::string& strCommand,
                           const std::string& strArguments = std::string());
// The cookie value of a valid token made with the site's private key.
std::string SiteToken(EVP_PKEY* pSiteKey);

// The parts of a raw answer.
struct HttpAnswer {
    std::string statusLine;
    std::string headers;  // every header line after the status line, each with its line end
    std::string body;
    bool bComplete = false;  // a header block was found
};
HttpAnswer SplitAnswer(const std::string& raw);
