/*
 * Turns each scan command into one exchange with the scan dialog and its outcome into the answer
 * text. A command that uses a device fixes its deadline, takes the turn for that device, gets the
 * dialog from the shared slot, posts its work for a ticket and waits on that ticket in short
 * slices; then it takes the result or abandons the ticket. A listing does the same without the
 * turn. With settings, pages come back through a collector that both sides share, so pages already
 * read survive a command that fails later. The constructor starts the dialog's thread and the
 * destructor asks it to end; both go through the slot, which also tells waiting commands whether
 * there is a dialog.
 */
#include "modules/scan/ZavoModuleScan.h"

#include "gateway/CommandArguments.h"
#include "gateway/JsonEscape.h"
#include "modules/scan/ImageEncoding.h"
#include "modules/scan/ScanAnswers.h"
#include "platform/ActionLog.h"
#include "platform/PageMemory.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr const char* kProfileSection = "Scan";
constexpr const char* kProfileWaitSeconds = "WaitSeconds";
constexpr const char* kProfileManager = "TwainManager";
constexpr const char* kProfileScan32Watchdog = "Scan32WatchdogSeconds";
constexpr int kDefaultWaitSeconds = 180;
constexpr int kMaxWaitSeconds = 3600;
// In whole seconds, because the profile's value is in seconds; FromProfile multiplies it back to
// milliseconds.
constexpr int kDefaultScan32WatchdogSeconds = kSecondManagerWatchdogMs / 1000;

// Start-up waits this long for the dialog, as long as the original one-second pause at most.
constexpr DWORD kStartupWaitMilliseconds = 1000;

// The two texts below spell out the range and the default instead of being formatted from the
// constants, so a changed limit or default has to be changed here too.
constexpr const char* kLogBadWait = "CZavoModuleScan, Scan/WaitSeconds must be a number from 1 to 3600; using 180";
constexpr const char* kLogBadScan32Watchdog =
    "CZavoModuleScan, Scan/Scan32WatchdogSeconds must be a number from 1 to 3600; using 60";
constexpr const char* kLogNoThread = "CZavoModuleScan, Failed to start the scan dialog thread";
constexpr const char* kLogNoDialog = "CZavoModuleScan::%s, The scan dialog is not available";
// The %u takes an unsigned int, which is why the caller casts its DWORD of seconds.
constexpr const char* kLogTimeout = "CZavoModuleScan::%s, No result within %u seconds";
constexpr const char* kLogNotEnded = "CZavoModuleScan, The scan dialog thread did not end in time";
constexpr const char* kLogClientGone = "CZavoModuleScan::%s, The scan was cancelled: the client closed its connection";

constexpr const char* kLogFailed = "CZavoModuleScan::%s, %s on %s: %s";

// How long the module's end waits for the dialog thread to release TWAIN.
constexpr DWORD kExitWaitMilliseconds = 3000;

// How often a waiting command asks whether its client is still there.
constexpr DWORD kPresenceCheckMilliseconds = 100;

// The dialog's command for a page (bDocument false) or a document with the request's settings.
std::shared_ptr<ScanSettingsCommand> MakeScanCommand(const ScanRequest& request, bool bDocument)
{
    auto pCommand = std::make_shared<ScanSettingsCommand>();
    pCommand->strDevice = request.strDevice;
    // The request is captured by value: a command whose ticket was abandoned may still be held
    // elsewhere after the worker has returned and its own request is gone.
    pCommand->choose = [request, bDocument](const ScanDeviceCapabilities& caps, ScanChoice& choice, ScanError& error) {
        return ChooseScanSettings(request, caps, bDocument, choice, error);
    };
    // The worker keeps its reference to the command, and so to this collector, and reads the pages
    // from it after the wait, even when the wait itself failed.
    pCommand->pCollector = std::make_shared<CScanPageCollector>(request.encoding, bDocument, kMaxAnswerBytes);
    return pCommand;
}

// The one entry of a scan command that failed, naming the device and the reason (strWhy, when
// the log is told more than the page).
void LogFailedCommand(const char* pszWhat, const std::string& strDevice, const ScanError& error,
                      const std::string& strWhy = "")
{
    // The key is added only when there is one: a code X with the key "pages" is logged as "X
    // (pages)", without a key as plain "X".
    const std::string strCode = std::string(error.pszCode) + (error.strKey.empty() ? "" : " (" + error.strKey + ")");
    LogError(FormatText(kLogFailed, pszWhat, strCode.c_str(),
                        strDevice.empty() ? "the default device" : strDevice.c_str(),
                        (strWhy.empty() ? error.strMessage : strWhy).c_str()));
}

// For failures that concern no single setting: the general code and a message, with no key set.
ScanError Failure(const std::string& strMessage)
{
    ScanError error;
    error.pszCode = kScanFailed;
    error.strMessage = strMessage;
    return error;
}

std::string NoAnswerWithin(DWORD dwMilliseconds)
{
    // Whole seconds by integer division: 180000 gives "180 seconds", and 1500 would give "1
    // seconds". Limits from the profile are multiples of 1000, so nothing is lost for them.
    return "no answer from the scanner within " + std::to_string(dwMilliseconds / 1000) + " seconds";
}

// An absent device and an empty one give the same empty string, which the log and the device's
// line take as the default device. It can be used before, or without, a successful
// ParseScanRequest, as when a refused request is logged.
std::string DeviceArgument(const std::string& strArguments)
{
    const std::map<std::string, std::string> arguments = ParseCommandArguments(strArguments);
    auto it = arguments.find("device");
    return it != arguments.end() ? it->second : std::string();
}

// A number of seconds from the scan section, 1 to 3600; the default, and a log entry, otherwise.
int SecondsFromProfile(const CProfile& profile, const char* pszKey, int nDefault, const char* pszBadLog)
{
    // An out-of-range value is replaced, not clamped: with a default of 180, both 0 and 5000 give
    // 180. The upper bound also keeps the callers' conversion within an int, as 3600 * 1000 is
    // 3600000.
    const int nSeconds = profile.GetProfileInt(kProfileSection, pszKey, nDefault);
    if (nSeconds < 1 || nSeconds > kMaxWaitSeconds) {
        LogError(pszBadLog);
        return nDefault;
    }
    return nSeconds;
}

}  // namespace

ScanModuleSettings ScanModuleSettings::FromProfile(const CProfile& profile)
{
    ScanModuleSettings settings;
    settings.dwWaitMilliseconds =
        static_cast<DWORD>(SecondsFromProfile(profile, kProfileWaitSeconds, kDefaultWaitSeconds, kLogBadWait)) * 1000;
    settings.strManagerPath = profile.GetProfileString(kProfileSection, kProfileManager, "");
    settings.nScan32WatchdogMilliseconds =
        SecondsFromProfile(profile, kProfileScan32Watchdog, kDefaultScan32WatchdogSeconds, kLogBadScan32Watchdog) *
        1000;
    return settings;
}

CZavoModuleScan::CZavoModuleScan() : CZavoModuleScan(ScanModuleSettings::FromProfile(GetAppProfile())) { }

// The names are what a client sends and need not match the method's log name. Start runs in the
// body because it reads m_settings, which has to be initialised by then.
CZavoModuleScan::CZavoModuleScan(const ScanModuleSettings& settings)
    : m_mapCommands({
          {"scan", &CZavoModuleScan::Scan},
          {"listAvailableDevices", &CZavoModuleScan::ListDeviceNames},
          {"getDeviceCapabilities", &CZavoModuleScan::GetDeviceCapabilities},
          {"scanWithSettings", &CZavoModuleScan::ScanWithSettings},
          {"scanDocument", &CZavoModuleScan::ScanDocument},
      }),
      m_settings(settings)
{
    Start();
}

void CZavoModuleScan::Start()
{
    m_strName = "ZavoModuleScan";
    m_strVersion = "1.0";
    m_strNamespace = "scan";
    // A scan's large blocks are made and freed on the workers' threads: none stays behind.
    ReturnLargeBlocksOnFree();

    // The slot is made before the thread and shared with it, so whichever of module and thread
    // ends last still finds it valid.
    m_pSlot = std::make_shared<CScanDialogSlot>();
    m_pDlgThread = new CScanDlgThread(m_pSlot, m_settings.strManagerPath, m_settings.nScan32WatchdogMilliseconds);
    // When the thread never ran, it cannot delete its object, so that is done here. The slot is
    // then told that there is no dialog and that the thread has ended; otherwise commands and the
    // destructor would wait for something that cannot come.
    if (!m_pDlgThread->CreateThread()) {
        LogError(kLogNoThread);
        delete m_pDlgThread;
        m_pDlgThread = nullptr;
        m_pSlot->Publish(nullptr, HWND_NONE);
        m_pSlot->SignalEnded();
        return;
    }
    // From here on the thread object may delete itself at any time; it is not touched again.
    // Commands that come before the dialog exists wait for it themselves.
}

void CZavoModuleScan::FinishStarting()
{
    HWND hWnd = HWND_NONE;
    // The outcome is ignored on purpose: a dialog that is not there after a second is no failure,
    // since each command waits for it again with its own limit.
    m_pSlot->WaitForDialog(kStartupWaitMilliseconds, hWnd);
}

CZavoModuleScan::~CZavoModuleScan()
{
    HWND hWnd = HWND_NONE;
    // A wait of 0 takes the dialog only if it already exists. Transfers are cancelled before the
    // exit is requested, so that a running acquisition does not hold the thread longer than it
    // must. The reference ends with this block, and the module then keeps no dialog alive while
    // the thread winds up.
    if (std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(0, hWnd)) {
        pDialog->CancelTransfers();
    }
    hWnd = m_pSlot->RequestExit();
    // A window means there is a message loop to end. The wait that follows is the shorter of the
    // two limits: 3000 ms with the default of 180 seconds, but 1000 ms when WaitSeconds is 1.
    if (hWnd != HWND_NONE) {
        PostMessage(hWnd, WM_QUIT, 0, 0);
        // Wait for the thread itself rather than for the completion event, which a feeder's
        // leftover signal could set before TWAIN is released. A driver that does not return
        // holds the thread: the program ends without it.
        if (!m_pSlot->WaitForEnd(std::min(m_settings.dwWaitMilliseconds, kExitWaitMilliseconds))) {
            LogError(kLogNotEnded);
        }
    } else {
        // A dialog still being made ends its thread by itself; one held by the message box has
        // no TWAIN manager to release.
        m_pSlot->WaitForEnd(kStartupWaitMilliseconds);
    }
}

std::string CZavoModuleScan::GetCommandList()
{
    return m_mapCommands.List();
}

bool CZavoModuleScan::HasCommand(std::string strCommand)
{
    return m_mapCommands.Has(strCommand);
}

std::string CZavoModuleScan::ExecuteCommand(std::string strCommand, std::string strArguments)
{
    return m_mapCommands.Execute(*this, strCommand, strArguments);
}

std::string CZavoModuleScan::ExecuteCommandFor(std::string strCommand, std::string strArguments,
                                               CClientPresence& client)
{
    return m_mapCommands.Execute(*this, strCommand, strArguments, &client);
}

CZavoModuleScan::Deadline CZavoModuleScan::CommandDeadline() const
{
    // The steady clock is used because a change of the system's time must not shorten or stretch a
    // running command.
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.dwWaitMilliseconds);
}

template <class TryFor>
CZavoModuleScan::EWait CZavoModuleScan::WaitAsking(CClientPresence& client, Deadline deadline, TryFor tryFor) const
{
    // The client is asked first, so one that has left is reported as gone even if the time is up
    // as well. With 250 ms left, and tryFor using its whole share, the waits are 100, 100 and 50
    // ms, then the time is out. Once the deadline has passed, tryFor is not called again.
    for (;;) {
        if (client.IsClientGone()) {
            return EWait::kClientGone;
        }
        // Rounded up, so that a remainder of 0.4 ms still counts as 1 ms: rounding down would give
        // up early, and tryFor is thus never given 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return EWait::kTimedOut;
        }
        if (tryFor(std::min(static_cast<DWORD>(left), kPresenceCheckMilliseconds))) {
            return EWait::kDone;
        }
    }
}

CZavoModuleScan::EWait CZavoModuleScan::WaitInLine(CommandLock& lock, const std::string& strDevice,
                                                   CClientPresence& client, Deadline deadline)
{
    // The turn is placed in the caller's lock, a local of the command's method, so it covers
    // posting, waiting, reading the result and building the answer.
    return WaitAsking(client, deadline,
                      [&](DWORD dwMilliseconds) { return m_line.TryEnter(strDevice, dwMilliseconds, lock); });
}

CZavoModuleScan::EWait CZavoModuleScan::AwaitResult(CScanImgDlg& dialog, unsigned nTicket, CClientPresence& client,
                                                    Deadline deadline) const
{
    // The dialog is only borrowed here; the caller's shared pointer has to keep it alive for the
    // whole wait.
    return WaitAsking(client, deadline,
                      [&](DWORD dwMilliseconds) { return dialog.WaitForResult(nTicket, dwMilliseconds); });
}

ScanError CZavoModuleScan::LeftTheLine(EWait why, const char* pszWhat, const std::string& strDevice) const
{
    // A client that left is an ordinary event and is logged as information, not as an error.
    // RunSettingsCommand and Scan also come here with this reason after their wait for a result,
    // when the turn was already held.
    if (why == EWait::kClientGone) {
        LogInfo(FormatText(kLogClientGone, pszWhat));
        return Failure("the client closed its connection");
    }
    // The client and the log get different texts: the answer says only that the scanner gave
    // nothing in time, while the log says that another command was holding it.
    const ScanError error = Failure(NoAnswerWithin(m_settings.dwWaitMilliseconds));
    LogFailedCommand(pszWhat, strDevice, error,
                     "another command held the scanner for " + std::to_string(m_settings.dwWaitMilliseconds / 1000) +
                         " seconds");
    return error;
}

std::string CZavoModuleScan::ListDeviceNames()
{
    // A listing opens no device: it waits in no device's line, only its turn on the dialog.
    CClientAlwaysPresent present;
    const Deadline deadline = CommandDeadline();
    std::vector<std::string> names;
    HWND hWnd = HWND_NONE;
    std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(m_settings.dwWaitMilliseconds, hWnd);
    // Ticket 0 stands for both cases, no dialog and a command that could not be posted, so one
    // test covers them.
    unsigned nTicket = pDialog ? pDialog->PostCommand(hWnd, ID_SCAN_SELECT_SOURCE) : 0;
    if (nTicket == 0) {
        LogError(FormatText(kLogNoDialog, "ListDeviceNames"));
    } else if (AwaitResult(*pDialog, nTicket, present, deadline) != EWait::kDone) {
        pDialog->AbandonCommand(nTicket);
        LogError(
            FormatText(kLogTimeout, "ListDeviceNames", static_cast<unsigned>(m_settings.dwWaitMilliseconds / 1000)));
    } else {
        names = pDialog->TakeResult(nTicket).deviceNames;
    }

    // A failed listing also ends here, with names still empty: the answer is {"deviceNames":[]}
    // and the reason is in the log only. Two sources give {"deviceNames":["A", "B"]}.
    std::string strText = "{\"deviceNames\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A product name may hold any byte; escaped, it cannot break the answer.
        strText += (i == 0 ? "\"" : ", \"") + EscapeJsonString(names[i]) + "\"";
    }
    return strText + "]}";
}

// Its log lines keep the name the command's method had from the start: ScanDocument.
std::string CZavoModuleScan::Scan(const std::string&, CClientPresence& client)
{
    std::string strResponse;
    const Deadline deadline = CommandDeadline();
    CommandLock lock;
    // This command has no arguments, so it queues for the default device under the empty name. An
    // early return answers with an empty string, as every failure of this command does; the reason
    // goes to the log.
    if (const EWait inLine = WaitInLine(lock, "", client, deadline); inLine != EWait::kDone) {
        LeftTheLine(inLine, "ScanDocument", "");
        return strResponse;
    }
    HWND hWnd = HWND_NONE;
    std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(m_settings.dwWaitMilliseconds, hWnd);
    unsigned nTicket = pDialog ? pDialog->PostCommand(hWnd, ID_SCAN_ACQUIRE) : 0;
    if (nTicket == 0) {
        LogFailedCommand("ScanDocument", "", Failure("the scan dialog is not available"));
        return strResponse;
    }
    const EWait wait = AwaitResult(*pDialog, nTicket, client, deadline);
    // Abandoned before anything is logged, whatever the reason, since nobody will take this
    // ticket's result any more.
    if (wait != EWait::kDone) {
        pDialog->AbandonCommand(nTicket);
        if (wait == EWait::kClientGone) {
            LeftTheLine(wait, "ScanDocument", "");
        } else {
            LogFailedCommand("ScanDocument", "", Failure(NoAnswerWithin(m_settings.dwWaitMilliseconds)));
        }
        return strResponse;
    }
    ScanCommandResult result = pDialog->TakeResult(nTicket);
    if (!result.pImageFile) {
        LogFailedCommand(
            "ScanDocument", result.strDevice,
            Failure(result.strNoImage.empty() ? "the acquisition ended without an image" : result.strNoImage));
        return strResponse;
    }
    strResponse = EncodeImageForResponse(result.pImageFile.get(), result.dwImageFileLength);
    // Released before ReturnFreeMemory, so that the image's memory is already free when the heap
    // is asked to give back what it can.
    result.pImageFile.reset();
    // The page's own buffers went back at once; what the heap kept of the encoding goes now.
    ReturnFreeMemory();
    return strResponse;
}

bool CZavoModuleScan::RunSettingsCommand(const std::shared_ptr<ScanSettingsCommand>& pCommand, const char* pszWhat,
                                         CClientPresence& client, Deadline deadline, ScanCommandResult& result,
                                         ScanError& error)
{
    // Set once for the failures found here, which then fill in only the message. An error reported
    // by the dialog replaces it whole and keeps its own code, which ScanDocument relies on. Each
    // failure is logged before the return, so callers must not log it again.
    error.pszCode = kScanFailed;
    HWND hWnd = HWND_NONE;
    std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(m_settings.dwWaitMilliseconds, hWnd);
    const unsigned nTicket = pDialog ? pDialog->PostCommand(hWnd, ID_SCAN_WITH_SETTINGS, pCommand) : 0;
    if (nTicket == 0) {
        error.strMessage = "the scanner is not available";
        LogFailedCommand(pszWhat, pCommand->strDevice, error, "the scan dialog is not available");
        return false;
    }
    const EWait wait = AwaitResult(*pDialog, nTicket, client, deadline);
    // A capabilities command has no collector, hence the test. The collector is stopped before the
    // ticket is abandoned, so that no page is taken in between.
    if (wait == EWait::kClientGone) {
        // The dialog takes no further page and cancels the acquisition at the next one.
        if (pCommand->pCollector) {
            pCommand->pCollector->Stop("cancelled", "the client closed its connection");
        }
        pDialog->AbandonCommand(nTicket);
        error = LeftTheLine(wait, pszWhat, pCommand->strDevice);
        return false;
    }
    // Unlike above, the collector is left as it is: the scanning commands stop it themselves and
    // may still answer with the pages it holds.
    if (wait == EWait::kTimedOut) {
        pDialog->AbandonCommand(nTicket);
        error.strMessage = NoAnswerWithin(m_settings.dwWaitMilliseconds);
        LogFailedCommand(pszWhat, pCommand->strDevice, error);
        return false;
    }
    result = pDialog->TakeResult(nTicket);
    // The wait can also end because the dialog is gone, and then there is no result of this
    // command. A ticket that does not match shows this and keeps an empty result from passing for
    // a success.
    if (result.nTicket != nTicket) {
        error.strMessage = "the scanner went away";
        LogFailedCommand(pszWhat, pCommand->strDevice, error);
        return false;
    }
    if (result.bError) {
        error = result.error;
        LogFailedCommand(pszWhat, result.strDevice.empty() ? pCommand->strDevice : result.strDevice, error);
        // The result's device is preferred for the log, because the command's own is empty when
        // the default device was asked for.
        return false;
    }
    return true;
}

std::string CZavoModuleScan::GetDeviceCapabilities(const std::string& strArguments)
{
    CClientAlwaysPresent present;
    const Deadline deadline = CommandDeadline();
    CommandLock lock;
    if (const EWait inLine = WaitInLine(lock, DeviceArgument(strArguments), present, deadline);
        inLine != EWait::kDone) {
        return ScanErrorAnswer(LeftTheLine(inLine, "GetDeviceCapabilities", DeviceArgument(strArguments)));
    }
    const std::map<std::string, std::string> arguments = ParseCommandArguments(strArguments);
    auto pCommand = std::make_shared<ScanSettingsCommand>();
    auto it = arguments.find("device");
    pCommand->strDevice = it != arguments.end() ? it->second : std::string();
    // Neither a choice of settings nor a collector is given, so the answer comes from the result's
    // capabilities alone.
    pCommand->bCapabilitiesOnly = true;
    ScanCommandResult result;
    ScanError error;
    if (!RunSettingsCommand(pCommand, "GetDeviceCapabilities", present, deadline, result, error)) {
        return ScanErrorAnswer(error);
    }
    return CapabilitiesAnswer(result.caps);
}

std::string CZavoModuleScan::ScanWithSettings(const std::string& strArguments, CClientPresence& client)
{
    ScanRequest request;
    ScanError error;
    // Parsed before the deadline is set and the turn is taken: a malformed request is refused at
    // once, even while the device is busy.
    if (!ParseScanRequest(ParseCommandArguments(strArguments), false, request, error)) {
        LogFailedCommand("ScanWithSettings", DeviceArgument(strArguments), error);
        return ScanErrorAnswer(error);
    }
    const Deadline deadline = CommandDeadline();
    CommandLock lock;
    if (const EWait inLine = WaitInLine(lock, request.strDevice, client, deadline); inLine != EWait::kDone) {
        return ScanErrorAnswer(LeftTheLine(inLine, "ScanWithSettings", request.strDevice));
    }
    auto pCommand = MakeScanCommand(request, false);
    ScanCommandResult result;
    const bool bDone = RunSettingsCommand(pCommand, "ScanWithSettings", client, deadline, result, error);
    if (client.IsClientGone()) {
        return ScanErrorAnswer(error);  // nobody reads it: no page is encoded into an answer
    }
    // After a timeout the dialog may still be working, so the collector is closed before the page
    // is taken out of it.
    pCommand->pCollector->Stop("timeLimit", error.strMessage);  // nothing is taken any more
    EncodedPage page = pCommand->pCollector->TakePage();
    // The page decides, not bDone: one that arrived before the time ran out is still answered.
    // Without a page, a failed command has its error filled in and logged already; only one that
    // succeeded needs its reason built here.
    if (page.bytes.empty()) {
        if (bDone) {
            // Why the scanner stopped, when it said so (jammed, cover open ...).
            const std::string strWhy = pCommand->pCollector->GetStopMessage();
            error.pszCode = kScanFailed;
            error.strKey.clear();
            error.strMessage = strWhy.empty() ? "the scanner delivered no page" : strWhy;
            LogFailedCommand("ScanWithSettings", request.strDevice, error);
        }
        return ScanErrorAnswer(error);
    }
    std::string strAnswer = PageAnswer(page, request.encoding.eFormat);
    // Drops the encoded bytes, which the answer now carries in its own form, before the heap is
    // asked to return free memory.
    page = EncodedPage();
    ReturnFreeMemory();
    return strAnswer;
}

std::string CZavoModuleScan::ScanDocument(const std::string& strArguments, CClientPresence& client)
{
    ScanRequest request;
    ScanError error;
    if (!ParseScanRequest(ParseCommandArguments(strArguments), true, request, error)) {
        LogFailedCommand("scanDocument", DeviceArgument(strArguments), error);
        return ScanErrorAnswer(error);
    }
    const Deadline deadline = CommandDeadline();
    CommandLock lock;
    if (const EWait inLine = WaitInLine(lock, request.strDevice, client, deadline); inLine != EWait::kDone) {
        return ScanErrorAnswer(LeftTheLine(inLine, "scanDocument", request.strDevice));
    }
    auto pCommand = MakeScanCommand(request, true);
    CScanPageCollector& collector = *pCommand->pCollector;
    ScanCommandResult result;
    // A failure does not lose the document by itself. It is answered as an error when no page was
    // read or when the code is not the general one; otherwise the pages read so far are delivered
    // with the reason they stopped.
    if (!RunSettingsCommand(pCommand, "scanDocument", client, deadline, result, error)) {
        if (client.IsClientGone()) {
            return ScanErrorAnswer(error);
        }
        // Refused before the scanner moved, or it stopped answering: pages already read still count.
        if (collector.GetPageCount() == 0 || error.pszCode != kScanFailed) {
            collector.Stop("failed", error.strMessage);
            return ScanErrorAnswer(error);
        }
        // For example, a time limit reached after 7 pages comes here and gives a document of 7
        // pages; reached before the first page, it has returned the error above. When 10 pages
        // were asked for and 4 came without an error, the branch below notes an empty feeder after
        // page 4. Without a page count, running out is the normal end and nothing is noted.
        collector.Stop("timeLimit", error.strMessage);
    } else if (request.pages && collector.GetPageCount() < *request.pages) {
        // The feeder ran out before the pages asked for (a jam has said so already).
        collector.Stop("feederEmpty", "the feeder is empty after page " + std::to_string(collector.GetPageCount()));
    }
    // Only a command that succeeded can get here without a page, as a failed one has returned
    // already. Its error is therefore not filled in or logged yet, and both are done here.
    if (collector.GetPageCount() == 0) {
        // A document has a page at least; without one the page learns why.
        const std::string strWhy = collector.GetStopMessage();
        error.pszCode = kScanFailed;
        error.strKey.clear();
        error.strMessage = strWhy.empty() ? "the scanner delivered no page" : strWhy;
        LogFailedCommand("scanDocument", request.strDevice, error);
        return ScanErrorAnswer(error);
    }
    std::string strAnswer = collector.TakeDocumentAnswer();
    ReturnFreeMemory();
    return strAnswer;
}
