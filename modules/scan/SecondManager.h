#pragma once
// The sources of a second manager beside the session's own. On Windows (win32/SecondManager.cpp)
// the machine's 32-bit manager, which the 64-bit zavo.exe cannot load, through zavo-scan32.exe
// beside the program (modules/scan/win32/Scan32Client.h); Linux (posix/) has none.
#include "modules/scan/ScanSettings.h"
#include "platform/GlobalMemory.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// How long the second manager's helper may stay silent unless the profile says otherwise: as long
// as the SANE helper's watchdog, since a real scanner's page can take most of a minute.
constexpr int kSecondManagerWatchdogMs = 60000;

class CSecondManager {
public:
    // nWatchdogMs: the longest its helper may stay silent before it is ended.
    explicit CSecondManager(int nWatchdogMs = kSecondManagerWatchdogMs);
    ~CSecondManager();
    CSecondManager(const CSecondManager&) = delete;
    CSecondManager& operator=(const CSecondManager&) = delete;

    // Its sources, in its order; none when it cannot be reached (strError then says why; empty
    // when there is no second manager at all).
    std::vector<std::string> ListSources(std::string& strError);
    // One page from its source of that name (empty: its default) as a packed DIB in movable
    // memory, which the caller frees; null when none came (strError says why, empty when the
    // source delivered no image).
    HGLOBAL ScanPage(const std::string& strName, std::string& strError);
    // What its source of that name offers; false when it cannot tell (strError says why).
    bool ReadCapabilities(const std::string& strName, ScanDeviceCapabilities& caps, std::string& strError);

    // Each page as a packed DIB in movable memory, freed after the call, and the resolution it
    // was scanned at; false when no further page is wanted.
    using PageSink = std::function<bool(HGLOBAL, double)>;
    // Its source of that name with the settings chosen, page by page; false when it failed
    // (strError says why) or refused a setting.
    bool ScanWithSettings(const std::string& strName, const ScanChoice& choice, const PageSink& onPage,
                          ScanSettingsEnd& end, std::string& strError);

    struct State;

private:
    std::unique_ptr<State> m_pState;
};
