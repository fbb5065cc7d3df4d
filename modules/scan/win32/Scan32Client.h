#pragma once
// zavo.exe's side of zavo-scan32.exe, the 32-bit helper beside it that hosts the machine's 32-bit
// TWAIN manager (modules/scan/win32/Scan32Protocol.h). The helper is started on first use and
// kept; every answer is awaited within the watchdog's time, and a helper that stays silent
// longer (a driver hung in it) is ended, the request fails, and the next one starts a fresh
// helper. One request at a time.
#include "modules/scan/ScanSettings.h"
#include "modules/scan/win32/Scan32Protocol.h"
#include "platform/process/win32/HelperProcess.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CScan32Client {
public:
    enum class ScanResult { Page, NoImage, Failed };
    // Each page's packed DIB and the resolution it was scanned at; false when no further one is wanted.
    using PageSink = std::function<bool(std::vector<std::uint8_t>&, double)>;

    // strProgram: the helper's path; nWatchdogMs: the longest the helper may stay silent.
    CScan32Client(std::string strProgram, int nWatchdogMs);
    ~CScan32Client();
    CScan32Client(const CScan32Client&) = delete;
    CScan32Client& operator=(const CScan32Client&) = delete;

    // The 32-bit manager's sources, in its order; false when the helper cannot answer.
    bool ListSources(std::vector<std::string>& names, std::string& strError);
    // One page from the source of that product name (empty: the 32-bit manager's default), as
    // the packed DIB the source delivered.
    ScanResult ScanPage(const std::string& strSource, std::vector<std::uint8_t>& dib, std::string& strError);
    // What the source of that product name offers, as the 64-bit session reads it.
    bool ReadCapabilities(const std::string& strSource, ScanDeviceCapabilities& caps, std::string& strError);
    // The source of that product name with the settings chosen, set by the helper's session as
    // zavo.exe's own sets them; its pages come one at a time. False when the helper failed
    // (strError says why) or a setting was refused (end's key says which).
    bool ScanWithSettings(const std::string& strSource, const ScanChoice& choice, const PageSink& onPage,
                          ScanSettingsEnd& end, std::string& strError);
    // Ends a running helper (it is started again when needed).
    void Stop();
    // How many helpers have been started so far.
    int GetStarts() const { return m_nStarts; }

private:
    bool Ask(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply, std::string& strError);
    // Ask, then the answer of that kind read by decode; a Failed answer's reason in strError.
    bool AskFor(const std::vector<std::uint8_t>& request, Scan32Message eAnswer,
                const std::function<bool(CHelperMessageReader&)>& decode, std::string& strError);
    bool TakePage(std::uint32_t nBytes, std::vector<std::uint8_t>& dib, std::string& strError);

    std::string m_strProgram;
    int m_nWatchdogMs;
    std::mutex m_lock;
    CHelperProcess m_helper;
    int m_nStarts = 0;
};
