#pragma once
// The hidden scan dialog. It is the TWAIN session (the manager's parent window and the pump of
// the source's messages), the target of the scan module's commands and the keeper of their
// results: the list of source names, the last scanned image (always 24 bits per pixel) and the
// completion event the module waits on. It lives on the scan dialog thread; the operations in
// the "any thread" section are the module's, called from HTTP worker threads.
#include "modules/scan/DIB.h"
#include "modules/scan/ScanPageCollector.h"
#include "modules/scan/ScanSettings.h"
#include "modules/scan/SecondManager.h"
#include "modules/scan/SourceListing.h"
#include "modules/scan/Twain32.h"
#include "platform/ui/DrawTarget.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Commands of the dialog's "Scan" menu, posted to it by the scan module.
constexpr UINT ID_SCAN_SELECT_SOURCE = 40009;
constexpr UINT ID_SCAN_ACQUIRE = 40010;
// The commands of getDeviceCapabilities, scanWithSettings and scanDocument: a named source, its
// capabilities read, and (unless only those are wanted) settings chosen, set and acquired.
constexpr UINT ID_SCAN_WITH_SETTINGS = 40011;

// What such a command brings along.
struct ScanSettingsCommand {
    std::string strDevice;  // empty: the default source
    bool bCapabilitiesOnly = false;
    // Picks the settings from what the source offers; false with the error to answer. Runs on the
    // dialog's thread before the source is enabled.
    std::function<bool(const ScanDeviceCapabilities&, ScanChoice&, ScanError&)> choose;
    std::shared_ptr<CScanPageCollector> pCollector;  // where the pages go
};

constexpr unsigned IDD_SCAN_PREVIEW = 129;
constexpr unsigned IDR_SCAN_MENU = 130;
constexpr int IDC_SCAN_PICTURE = 1001;

// What one command produced, kept for the command that asked for it.
struct ScanCommandResult {
    unsigned nTicket = 0;
    std::vector<std::string> deviceNames;
    PageBuffer pImageFile;  // a complete BMP file, or null: no image
    DWORD dwImageFileLength = 0;
    // A settings command: the source's capabilities, or the error it ended with.
    ScanDeviceCapabilities caps;
    bool bError = false;
    ScanError error;
    // The source the command opened or tried (empty: unknown), and why a scan ended without an
    // image when that is known.
    std::string strDevice;
    std::string strNoImage;
};

class CScanImgDlg : public CWnd, public CTwain_32 {
public:
    // strManagerPath: the TWAIN manager library; empty means the one beside the executable.
    // nSecondWatchdogMs: the second manager's helper's watchdog (modules/scan/SecondManager.h).
    explicit CScanImgDlg(const std::string& strManagerPath = std::string(),
                         int nSecondWatchdogMs = kSecondManagerWatchdogMs);
    ~CScanImgDlg() override;

    // Creates the hidden window from its template; creation loads the TWAIN manager.
    bool Create();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Every message of the thread passes here first, so the source sees its events.
    BOOL PreTranslateMessage(MSG& msg);

    // ---- any thread -------------------------------------------------------------------------
    // Waits for the completion event: without a limit, or for at most dwMilliseconds (false when
    // the time ran out).
    void WaitForCompletion();
    bool WaitForCompletion(DWORD dwMilliseconds);
    std::vector<std::string> GetDeviceNames() const;
    // The last scanned image as a BMP file; null and 0 when there is none.
    void GetImageFileBytes(std::unique_ptr<unsigned char[]>& pBuffer, DWORD& dwLength) const;

    // Pairing of commands with their results. Each command posted through PostCommand gets a
    // ticket; the dialog hands the tickets to the commands in posting order, and each command's
    // result (a listing, the first image of an acquisition, or "no image") is kept under its
    // ticket. A feeder's further pages and stray signals therefore never answer a later command.
    // A command whose device is still opening (TWCC_ZAVO_OPENING) waits aside and is tried again
    // every kRetryMs, while the commands behind it are served.
    // Posts WM_COMMAND nID (lParam 0) to the dialog's window hWnd; 0 when it cannot be posted.
    // ID_SCAN_WITH_SETTINGS carries its command.
    unsigned PostCommand(HWND hWnd, UINT nID, std::shared_ptr<ScanSettingsCommand> pCommand = nullptr);
    // True once the ticket's command has its result (or the dialog is gone); false when the time
    // ran out.
    bool WaitForResult(unsigned nTicket, DWORD dwMilliseconds);
    // The result of that ticket's command, moved out; empty when it belongs to another ticket.
    ScanCommandResult TakeResult(unsigned nTicket);
    // The module gave up waiting: the ticket's command is skipped if it has not run yet, and its
    // result is no longer kept.
    void AbandonCommand(unsigned nTicket);
    // The program ends: the acquisition that runs is cancelled at its next page, and no later
    // one takes a page.
    void CancelTransfers() { m_bCancelled = true; }

protected:
    int OnCreate();
    void OnScanSelectSource();
    void OnScanAcquire();
    void OnScanWithSettings();
    void OnTimer(std::uintptr_t nIDEvent);
    int ChooseTransferAction(const TW_IMAGEINFO& info) override;
    void OnPaint();
    void OnDestroy();
    void OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info) override;
    void OnAcquisitionEnded() override;

private:
    struct ParkedCommand {
        UINT nID = 0;
        unsigned nTicket = 0;
        std::shared_ptr<ScanSettingsCommand> pCommand;
    };
    // A command's turn: skipped when abandoned, aside while another is in its synchronous part
    // (a driver's own message loop on Windows), else run.
    void RunCommand(UINT nID, unsigned nTicket, std::shared_ptr<ScanSettingsCommand> pCommand);
    void RunListing(unsigned nTicket);
    void RunAcquire(unsigned nTicket);
    void RunSettingsCommand(unsigned nTicket, std::shared_ptr<ScanSettingsCommand> pCommand);
    // The last opening said the device is still opening (it answers on a thread of its own).
    bool IsStillOpening() const { return !IsSourceOpen() && m_lastStatus.ConditionCode == TWCC_ZAVO_OPENING; }
    // The last opening said the device is still opening: the command waits aside.
    bool ParkIfOpening(UINT nID, unsigned nTicket, const std::shared_ptr<ScanSettingsCommand>& pCommand);
    // True (and forgotten) when the module gave the ticket up: nobody waits for its command.
    bool DropIfAbandoned(unsigned nTicket);
    // The acquisition's ticket becomes nTicket (0: none); an abandoned one before it is forgotten.
    void SetAcquisitionTicket(unsigned nTicket);
    // The ticket of the command now being handled (0 for a command posted without one), and
    // what it brought along.
    unsigned TakeQueuedTicket(std::shared_ptr<ScanSettingsCommand>* ppCommand = nullptr);
    // Ends a settings command that did not reach an acquisition.
    void CompleteSettingsCommand(unsigned nTicket, const char* pszCode, const std::string& strKey,
                                 const std::string& strMessage);
    // twFailure: the condition of the transfer that ended it by failing (TWCC_SUCCESS: none).
    void OnSettingsAcquisitionEnded(TW_UINT16 twFailure);
    // scanWithSettings and scanDocument on a source of the second manager: chosen here, set and
    // scanned there, its pages into the command's collector one at a time.
    void ScanOnSecondManager(unsigned nTicket, const std::shared_ptr<ScanSettingsCommand>& pCommand,
                             const std::string& strName, const std::string& strDevice);
    // Stores the result under the ticket, when someone still waits for it, and signals.
    void Complete(ScanCommandResult result);
    // scan on the second manager's default source, when the session's own has none.
    bool AcquireFromSecondManager();
    // The listing over the session's own manager and the second one's sources (logging why the
    // second could not be asked, if it could not).
    void RefreshListing(const std::vector<std::string>& second, const std::string& strSecondError);

    std::unique_ptr<IDrawTarget> m_ctlPicture;
    CDIB m_dibScan;
    CEvent m_evtDone{false, false};
    std::vector<std::string> m_vecDeviceNames;
    // The sources beyond the session's own manager (Windows: the 32-bit ones), and the last
    // listing over both (dialog thread only).
    CSecondManager m_secondManager;
    std::vector<ListedSource> m_listing;

    // Guards the results, m_vecDeviceNames and m_dibScan against the module's reads.
    mutable std::mutex m_lockResults;
    std::deque<std::pair<unsigned, std::shared_ptr<ScanSettingsCommand>>> m_queuedTickets;
    unsigned m_nNextTicket = 1;
    std::set<unsigned> m_abandoned;  // given up by the module, not yet come to the dialog's turn
    std::map<unsigned, ScanCommandResult> m_results;  // by ticket, until taken
    std::vector<ParkedCommand> m_parked;  // dialog thread only
    bool m_bInCommand = false;
    unsigned m_nAcquisitionTicket = 0;  // the acquisition's command, until its result is stored
    bool m_bAcquiring = false;  // an acquisition runs and has not delivered its first image
    bool m_bGone = false;  // the window is destroyed: no result will come any more
    // The settings command whose acquisition runs (dialog thread only), and whether its pages
    // are no longer wanted.
    std::shared_ptr<ScanSettingsCommand> m_pSettingsCommand;
    bool m_bStopTransfers = false;
    // Why the plain scan that is under way ended without an image, when it is known before its end.
    std::string m_strNoImage;
    // The default source the manager named for a settings command that could not open it.
    std::string m_strCommandSource;
    std::atomic<bool> m_bCancelled{false};
    std::string m_strTitle;
};
