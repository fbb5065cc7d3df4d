#pragma once
// One zavo-sane-helper started ahead of the next opening of a SANE device, so that the opening
// does not wait for the program to start and load SANE's libraries (milliseconds of every scan).
// The spare has had no request yet: SANE starts, and reads its configuration, only when the
// opening comes. A spare is offered when the devices are listed and when a source closes; one
// that nobody takes within its time (SaneHelperSettings::nSpareMs, the listing's reuse time) is
// ended, so no helper idles for longer than a listing is trusted.
#include "twain/sane/posix/SaneHelperClient.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CSaneSpareHelper {
public:
    CSaneSpareHelper() = default;
    ~CSaneSpareHelper();  // ends the spare
    CSaneSpareHelper(const CSaneSpareHelper&) = delete;
    CSaneSpareHelper& operator=(const CSaneSpareHelper&) = delete;

    // The spare when it was started with these settings and this SANE configuration folder and
    // still runs; null otherwise (the caller starts a helper of its own).
    std::unique_ptr<CSaneHelperClient> Take(const SaneHelperSettings& settings);
    // Starts a spare with these settings unless one is kept for them already; one kept for other
    // settings is ended. Nothing with nSpareMs 0.
    void Offer(const SaneHelperSettings& settings);
    // The spare's process, for checks; -1 when none is kept.
    int GetPid();

private:
    // Whether the spare kept (if any) can stand in for a helper started now with these settings;
    // under m_lock.
    bool HoldsUsable(const SaneHelperSettings& settings) const;
    void EndExpired();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unique_ptr<CSaneHelperClient> m_pSpare;
    SaneHelperSettings m_settings;  // the spare's
    std::string m_strConfigDir;  // SANE_CONFIG_DIR when it started
    std::chrono::steady_clock::time_point m_until;
    bool m_bEnding = false;
    std::thread m_ender;  // runs while a spare is kept
};

// The manager's one spare.
CSaneSpareHelper& SaneSpareHelper();
