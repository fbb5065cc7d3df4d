#pragma once
// The scan module (namespace "scan"): lists the TWAIN sources and scans one page from the
// default source; tells what a source can do, and scans a page or a whole document from the
// feeder with the settings a page asks for. It does no TWAIN work itself: each command is posted to the hidden scan
// dialog on its own thread, waited for within a time limit, and its own result read back.
#include "gateway/ZavoCommandTable.h"
#include "gateway/ZavoModule.h"
#include "modules/scan/DeviceLine.h"
#include "modules/scan/ScanDlgThread.h"
#include "modules/scan/SecondManager.h"
#include "platform/files/Profile.h"
#include "platform/Types.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

struct ScanModuleSettings {
    // The TWAIN manager library; empty means libzavo-twain-dsm.so beside the executable.
    std::string strManagerPath;
    // How long one command may wait for the dialog and for its result.
    DWORD dwWaitMilliseconds = 180 * 1000;
    // How long the 32-bit scan helper (Windows) may stay silent before it is ended.
    int nScan32WatchdogMilliseconds = kSecondManagerWatchdogMs;

    // Section "Scan": WaitSeconds (1 to 3600, default 180), TwainManager (a path) and
    // Scan32WatchdogSeconds (1 to 3600, default 60).
    static ScanModuleSettings FromProfile(const CProfile& profile);
};

class CZavoModuleScan : public CZavoModule {
public:
    // Settings from the application profile.
    CZavoModuleScan();
    explicit CZavoModuleScan(const ScanModuleSettings& settings);
    ~CZavoModuleScan() override;

    std::string GetModuleName() override { return m_strName; }
    std::string GetModuleVersion() override { return m_strVersion; }
    std::string GetModuleNamespace() override { return m_strNamespace; }
    std::string GetCommandList() override;
    std::string ExecuteCommand(std::string strCommand, std::string strArguments) override;
    bool IsModuleReady() override { return true; }
    // The start-up wait for the dialog, after the endpoint is up: a slow scanner listing must not
    // keep the endpoint from answering.
    void FinishStarting() override;
    bool HasCommand(std::string strCommand) override;

    // The scanning commands give up, and stop the scanner, once their client has left.
    std::string ExecuteCommandFor(std::string strCommand, std::string strArguments, CClientPresence& client) override;

protected:
    // Each command's method bears its name.
    std::string Scan(const std::string& strArguments, CClientPresence& client);
    std::string ListDeviceNames();
    std::string GetDeviceCapabilities(const std::string& strArguments);
    std::string ScanWithSettings(const std::string& strArguments, CClientPresence& client);
    std::string ScanDocument(const std::string& strArguments, CClientPresence& client);

private:
    enum class EWait { kDone, kTimedOut, kClientGone };
    using CommandLock = CDeviceLine::Turn;
    // A command's one time limit, from its arrival: the wait in line counts, so one queued
    // behind a hung command still answers within the limit.
    using Deadline = std::chrono::steady_clock::time_point;
    Deadline CommandDeadline() const;

    void Start();
    // Waits within the module's time limit for tryFor (given the milliseconds it may wait) to
    // succeed, asking between short waits whether the client has gone.
    template <class TryFor> EWait WaitAsking(CClientPresence& client, Deadline deadline, TryFor tryFor) const;
    // A command's turn for its device (empty: the default one): a device's commands are served
    // one at a time, and one waits its turn before it allocates anything; other devices' go on
    // meanwhile (the dialog sets aside a command whose device has not answered yet). kDone with
    // the turn held.
    EWait WaitInLine(CommandLock& lock, const std::string& strDevice, CClientPresence& client, Deadline deadline);
    // The result of the ticket's command, or why none came.
    EWait AwaitResult(CScanImgDlg& dialog, unsigned nTicket, CClientPresence& client, Deadline deadline) const;
    // One settings command to the dialog: true once its result is in (or the dialog is gone),
    // false with the error to answer (no dialog, its time ran out, or the client left: the
    // scanner is then stopped at its next page).
    bool RunSettingsCommand(const std::shared_ptr<ScanSettingsCommand>& pCommand, const char* pszWhat,
                            CClientPresence& client, Deadline deadline, ScanCommandResult& result, ScanError& error);
    // The error, logged, of a command whose client left, or whose time ran out waiting in line.
    ScanError LeftTheLine(EWait why, const char* pszWhat, const std::string& strDevice) const;

    std::string m_strName;
    std::string m_strVersion;
    std::string m_strNamespace;
    // The commands served, in the order GetCommandList names them.
    const CZavoCommandTable<CZavoModuleScan> m_mapCommands;
    // Deletes itself when its thread ends; the module reaches the dialog through the slot only.
    CScanDlgThread* m_pDlgThread = nullptr;

    ScanModuleSettings m_settings;
    std::shared_ptr<CScanDialogSlot> m_pSlot;
    // One command at a time for each device: post, wait and read form one exchange with the dialog.
    CDeviceLine m_line;
};
