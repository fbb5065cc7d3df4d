#include "modules/scan/ScanImgDlg.h"

#include "modules/scan/ScanMessages.h"
#include "modules/scan/ScanNegotiation.h"

#include "platform/ActionLog.h"
#include "platform/Text.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The dialog's texts.
constexpr const char* kDefaultTitle = "Scan Preview";
constexpr const char* kNoManagerText = "Unable to load Twain Driver.";
constexpr const char* kNoManagerCaption = "Zavo";
constexpr const char* kNoManagerLog = "CScanImgDlg::OnCreate, Unable to load the TWAIN manager: ";
constexpr const char* kSecondManagerLog = "CScanImgDlg, The 32-bit TWAIN manager: ";
constexpr const char* kUnreadableImageLog =
    "CScanImgDlg::OnImageTransferred, The source delivered an image that cannot be read";
constexpr const char* kSourceNotOpenedLog =
    "CScanImgDlg::OnScanAcquire, Failed to open the source \"%s\", Condition:%u";
constexpr const char* kTransferFailedLog =
    "CScanImgDlg::OnSettingsAcquisitionEnded, The transfer failed%s, Condition:%u";
constexpr const char* kPageLog = "CScanImgDlg::OnImageTransferred, A page from \"%s\": %d x %d pixels";

// The commands waiting aside are tried again this often.
constexpr std::uintptr_t kRetryTimer = 1;
constexpr UINT kRetryMs = 100;

}  // namespace

CScanImgDlg::CScanImgDlg(const std::string& strManagerPath, int nSecondWatchdogMs)
    : m_ctlPicture(CreateHeadlessDrawTarget()), m_secondManager(nSecondWatchdogMs)
{
    SetManagerPath(strManagerPath);
}

CScanImgDlg::~CScanImgDlg()
{
    // Normally destroyed by its thread's ExitInstance already; this only covers an early end.
    DestroyWindow();
}

bool CScanImgDlg::Create()
{
    DialogTemplate dialogTemplate;
    m_strTitle = dialogTemplate.Load(IDD_SCAN_PREVIEW) ? dialogTemplate.strTitle : kDefaultTitle;
    return CreateWnd(m_strTitle);
}

LRESULT CScanImgDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_PAINT: OnPaint(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_TIMER: OnTimer(static_cast<std::uintptr_t>(wParam)); return 0;
    default: return CWnd::WindowProc(message, wParam, lParam);
    }
}

bool CScanImgDlg::OnCommand(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case ID_SCAN_SELECT_SOURCE: OnScanSelectSource(); return true;
    case ID_SCAN_ACQUIRE: OnScanAcquire(); return true;
    case ID_SCAN_WITH_SETTINGS: OnScanWithSettings(); return true;
    default: return false;
    }
}

BOOL CScanImgDlg::PreTranslateMessage(MSG& msg)
{
    HandleWindowMessage(msg);
    return FALSE;
}

int CScanImgDlg::OnCreate()
{
    if (CWnd::DefWindowProc(WM_CREATE, 0, 0) == -1) {
        return -1;
    }
    LoadManager(GetSafeHwnd());
    if (!IsManagerLoaded()) {
        LogError(kNoManagerLog + GetManagerPath() + (GetLoadError().empty() ? "" : " (" + GetLoadError() + ")"));
        // Holds this thread's start-up until the user closes the box; the dialog works on without TWAIN.
        AfxMessageBox(GetSafeHwnd(), kNoManagerText, kNoManagerCaption, MB_OK);
    }
    return 0;
}

void CScanImgDlg::OnDestroy()
{
    CWnd::DefWindowProc(WM_DESTROY, 0, 0);
    UnloadManager();
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        m_bGone = true;
        m_bAcquiring = false;
        m_queuedTickets.clear();
    }
    m_parked.clear();
    m_evtDone.SetEvent();
}

unsigned CScanImgDlg::TakeQueuedTicket(std::shared_ptr<ScanSettingsCommand>* ppCommand)
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    if (m_queuedTickets.empty()) {
        return 0;
    }
    auto [nTicket, pCommand] = std::move(m_queuedTickets.front());
    m_queuedTickets.pop_front();
    if (ppCommand != nullptr) {
        *ppCommand = std::move(pCommand);
    }
    return nTicket;
}

void CScanImgDlg::Complete(ScanCommandResult result)
{
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        if (result.nTicket != 0 && m_abandoned.erase(result.nTicket) == 0) {
            m_results[result.nTicket] = std::move(result);
        }
    }
    m_evtDone.SetEvent();
}

void CScanImgDlg::OnScanSelectSource()
{
    RunCommand(ID_SCAN_SELECT_SOURCE, TakeQueuedTicket(), nullptr);
}

void CScanImgDlg::RunCommand(UINT nID, unsigned nTicket, std::shared_ptr<ScanSettingsCommand> pCommand)
{
    if (DropIfAbandoned(nTicket)) {
        return;  // nobody waits for this one any more
    }
    if (m_bInCommand) {
        // Come while a driver's own loop runs inside another command: after it.
        m_parked.push_back(ParkedCommand{nID, nTicket, std::move(pCommand)});
        SetTimer(kRetryTimer, kRetryMs);
        return;
    }
    m_bInCommand = true;
    switch (nID) {
    case ID_SCAN_SELECT_SOURCE: RunListing(nTicket); break;
    case ID_SCAN_ACQUIRE: RunAcquire(nTicket); break;
    default: RunSettingsCommand(nTicket, std::move(pCommand)); break;
    }
    m_bInCommand = false;
}

void CScanImgDlg::RunListing(unsigned nTicket)
{
    std::string strSecondError;
    const std::vector<std::string> second = m_secondManager.ListSources(strSecondError);
    RefreshListing(second, strSecondError);
    std::vector<std::string> names;
    for (const ListedSource& source : m_listing) {
        names.push_back(source.strListed);
    }
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        m_vecDeviceNames = names;
    }
    ScanCommandResult result;
    result.nTicket = nTicket;
    result.deviceNames = std::move(names);
    Complete(std::move(result));
}

void CScanImgDlg::RefreshListing(const std::vector<std::string>& second, const std::string& strSecondError)
{
    if (!strSecondError.empty()) {
        LogError(kSecondManagerLog + strSecondError);
    }
    std::vector<std::string> own;
    ListSourceNames(own);
    m_listing = MergeSourceLists(own, second);
}

bool CScanImgDlg::DropIfAbandoned(unsigned nTicket)
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    return nTicket != 0 && m_abandoned.erase(nTicket) != 0;
}

void CScanImgDlg::SetAcquisitionTicket(unsigned nTicket)
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    if (m_nAcquisitionTicket != 0 && m_nAcquisitionTicket != nTicket) {
        m_abandoned.erase(m_nAcquisitionTicket);  // its acquisition will not report any more
    }
    m_nAcquisitionTicket = nTicket;
}

bool CScanImgDlg::ParkIfOpening(UINT nID, unsigned nTicket, const std::shared_ptr<ScanSettingsCommand>& pCommand)
{
    // An acquisition whose command still waits for it keeps the session's one source: the
    // command waits aside until it has ended. So does one whose device is still opening.
    bool bBusy = false;
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        const bool bWanted = m_nAcquisitionTicket != 0 && m_abandoned.count(m_nAcquisitionTicket) == 0;
        bBusy = bWanted && (m_bAcquiring || m_pSettingsCommand != nullptr) && IsSourceOpen();
    }
    const bool bOpening = IsStillOpening();
    if (!bBusy && !bOpening) {
        return false;
    }
    m_lastStatus.ConditionCode = TWCC_SUCCESS;
    m_parked.push_back(ParkedCommand{nID, nTicket, pCommand});
    SetTimer(kRetryTimer, kRetryMs);
    return true;
}

void CScanImgDlg::OnTimer(std::uintptr_t nIDEvent)
{
    if (nIDEvent != kRetryTimer) {
        return;
    }
    if (m_bInCommand) {
        return;  // a driver's own loop: the next tick
    }
    // In their order; each may wait aside again.
    std::vector<ParkedCommand> parked = std::move(m_parked);
    m_parked.clear();
    for (ParkedCommand& command : parked) {
        RunCommand(command.nID, command.nTicket, std::move(command.pCommand));
    }
    if (m_parked.empty()) {
        KillTimer(kRetryTimer);
    }
}

void CScanImgDlg::OnScanAcquire()
{
    RunCommand(ID_SCAN_ACQUIRE, TakeQueuedTicket(), nullptr);
}

void CScanImgDlg::RunAcquire(unsigned nTicket)
{
    m_lastStatus.ConditionCode = TWCC_SUCCESS;
    if (ParkIfOpening(ID_SCAN_ACQUIRE, nTicket, nullptr)) {
        return;
    }
    m_pSettingsCommand.reset();  // one the module gave up on does not take this one's pages
    SetAcquisitionTicket(nTicket);
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        m_bAcquiring = true;
    }
    // The session closes its source after every acquisition; one still open belongs to an
    // acquisition the module gave up on (a source that never reported), and would refuse this one.
    if (IsSourceOpen()) {
        CloseDataSource();
    }
    // One page answers the command; a feeder's further pages stay in the feeder.
    if (!AcquireImages(1)) {
        if (IsStillOpening()) {
            {
                // Not acquiring yet: a ticket given up meanwhile stays given up for its retry.
                std::lock_guard<std::mutex> guard(m_lockResults);
                m_bAcquiring = false;
                m_nAcquisitionTicket = 0;
            }
            ParkIfOpening(ID_SCAN_ACQUIRE, nTicket, nullptr);
            return;
        }
        if (AcquireFromSecondManager()) {
            return;
        }
        if (m_bHaveSource && !IsSourceOpen()) {
            // A scanner that has gone (unplugged, or no longer configured). The next acquisition
            // asks the manager for its default source again instead of trying this one for ever.
            char szText[256];
            std::snprintf(szText, sizeof(szText), kSourceNotOpenedLog, SourceName().c_str(),
                          static_cast<unsigned>(m_lastStatus.ConditionCode));
            LogError(szText);
            m_bHaveSource = false;
        }
        m_strNoImage = IsSourceOpen() ? "the source did not start scanning" : "the source could not be opened";
        OnAcquisitionEnded();
    }
}

bool CScanImgDlg::AcquireFromSecondManager()
{
    // Only where the session's own manager has no source at all: then the second's default is
    // scan's source. (Asked first: on Linux there is none, and our manager is not asked again.)
    std::string strError;
    if (m_secondManager.ListSources(strError).empty()) {
        return false;
    }
    std::vector<std::string> own;
    ListSourceNames(own);
    if (!own.empty()) {
        return false;
    }
    HGLOBAL hImage = m_secondManager.ScanPage("", strError);
    if (hImage != nullptr) {
        OnImageTransferred(hImage, TW_IMAGEINFO{});
        GlobalFree(hImage);
    } else if (!strError.empty()) {
        LogError(kSecondManagerLog + strError);
    }
    OnAcquisitionEnded();
    return true;
}

void CScanImgDlg::OnScanWithSettings()
{
    std::shared_ptr<ScanSettingsCommand> pCommand;
    const unsigned nTicket = TakeQueuedTicket(&pCommand);
    RunCommand(ID_SCAN_WITH_SETTINGS, nTicket, std::move(pCommand));
}

void CScanImgDlg::RunSettingsCommand(unsigned nTicket, std::shared_ptr<ScanSettingsCommand> pCommand)
{
    m_lastStatus.ConditionCode = TWCC_SUCCESS;
    if (ParkIfOpening(ID_SCAN_WITH_SETTINGS, nTicket, pCommand)) {
        return;
    }
    m_pSettingsCommand.reset();
    if (IsSourceOpen()) {
        CloseDataSource();  // left open by an acquisition the module gave up on
    }
    if (!pCommand) {
        CompleteSettingsCommand(nTicket, kScanFailed, "", "the command came without its settings");
        return;
    }
    std::string strDevice = pCommand->strDevice.empty() ? "the default device" : pCommand->strDevice;
    m_strCommandSource.clear();
    // The listing may have told two of one name apart: the manager knows the source by its own.
    const ListedSource* pListed = FindListedSource(m_listing, pCommand->strDevice);
    if (pListed == nullptr && !pCommand->strDevice.empty()) {
        // Not in the last listing (or none was asked for yet): where a second manager has
        // sources, the name may be one of them.
        std::string strSecondError;
        const std::vector<std::string> second = m_secondManager.ListSources(strSecondError);
        if (!second.empty()) {
            RefreshListing(second, strSecondError);
            pListed = FindListedSource(m_listing, pCommand->strDevice);
        }
    }
    if (pListed != nullptr && pListed->bSecond) {
        std::string strError;
        ScanCommandResult result;
        result.nTicket = nTicket;
        if (!pCommand->bCapabilitiesOnly) {
            ScanOnSecondManager(nTicket, pCommand, pListed->strName, strDevice);
        } else if (!m_secondManager.ReadCapabilities(pListed->strName, result.caps, strError)) {
            LogError(kSecondManagerLog + strError);
            CompleteSettingsCommand(nTicket, kScanFailed, "", strDevice + " does not report its capabilities");
        } else {
            result.caps.strDevice = pListed->strListed;  // as the listing names it
            Complete(std::move(result));
        }
        return;
    }
    if (!OpenSourceByName(pListed != nullptr ? pListed->strName : pCommand->strDevice)) {
        if (ParkIfOpening(ID_SCAN_WITH_SETTINGS, nTicket, pCommand)) {
            return;  // tried again once the device has answered (or its bound has passed)
        }
        const TW_UINT16 twCondition = m_lastStatus.ConditionCode;  // before the listing below asks again
        bool bNotFound = m_lastStatus.ConditionCode == TWCC_NODS || !IsManagerOpen();
        if (!bNotFound && !pCommand->strDevice.empty()) {
            // Managers differ in the condition they give for a name they do not know (Windows'
            // own do not always say TWCC_NODS): a name the listing lacks is not found either way.
            std::vector<std::string> names;
            ListSourceNames(names);
            bNotFound = std::find(names.begin(), names.end(), pCommand->strDevice) == names.end();
        }
        m_bHaveSource = false;  // the next acquisition asks for the default source again
        if (!bNotFound) {
            // The default the manager named: a source without its device (a camera source
            // with no camera) is named in the answer and the log.
            m_strCommandSource = SourceName();
            strDevice = m_strCommandSource.empty() ? strDevice : m_strCommandSource;
        }
        // A device that said why (it did not answer, it is busy) is answered in those words.
        const bool bSaidWhy = twCondition == TWCC_CHECKDEVICEONLINE || twCondition == TWCC_MAXCONNECTIONS;
        CompleteSettingsCommand(
            nTicket, bNotFound ? kScanDeviceNotFound : kScanFailed, bNotFound ? "device" : "",
            bNotFound  ? (pCommand->strDevice.empty() ? "there is no scanner" : "there is no device " + strDevice)
            : bSaidWhy ? TransferFailureWords(twCondition)
                       : strDevice + " could not be opened");
        return;
    }
    ScanCommandResult result;
    result.nTicket = nTicket;
    if (!ReadDeviceCapabilities(*this, result.caps)) {
        CloseDataSource();
        CompleteSettingsCommand(nTicket, kScanFailed, "", strDevice + " does not report its capabilities");
        return;
    }
    if (pCommand->bCapabilitiesOnly) {
        CloseDataSource();
        Complete(std::move(result));
        return;
    }
    ScanChoice choice;
    ScanError error;
    std::string strRefusedKey;
    if (!pCommand->choose(result.caps, choice, error)) {
        CloseDataSource();
        CompleteSettingsCommand(nTicket, error.pszCode, error.strKey, error.strMessage);
        return;
    }
    if (!ApplyScanChoice(*this, result.caps, choice, strRefusedKey)) {
        CloseDataSource();
        CompleteSettingsCommand(nTicket, kScanBadSetting, strRefusedKey, strDevice + " refused the " + strRefusedKey);
        return;
    }
    SetAcquisitionTicket(nTicket);
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        m_bAcquiring = false;  // the old command's flag: these pages go to the collector
    }
    m_pSettingsCommand = pCommand;
    m_bStopTransfers = false;
    if (!AcquireImages(choice.nPages)) {
        pCommand->pCollector->Stop("failed", strDevice + " could not start scanning");
        if (IsSourceOpen()) {
            CloseDataSource();
        }
        OnSettingsAcquisitionEnded(GetTransferFailure());
    }
}

void CScanImgDlg::ScanOnSecondManager(unsigned nTicket, const std::shared_ptr<ScanSettingsCommand>& pCommand,
                                      const std::string& strName, const std::string& strDevice)
{
    std::string strError;
    ScanDeviceCapabilities caps;
    if (!m_secondManager.ReadCapabilities(strName, caps, strError)) {
        LogError(kSecondManagerLog + strError);
        CompleteSettingsCommand(nTicket, kScanFailed, "", strDevice + " does not report its capabilities");
        return;
    }
    ScanChoice choice;
    ScanError error;
    if (!pCommand->choose(caps, choice, error)) {
        CompleteSettingsCommand(nTicket, error.pszCode, error.strKey, error.strMessage);
        return;
    }
    SetAcquisitionTicket(nTicket);
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        m_bAcquiring = false;
    }
    m_pSettingsCommand = pCommand;
    m_bStopTransfers = false;
    // Each page as the session's own would come; the next is wanted while the collector takes them.
    ScanSettingsEnd end;
    const bool bEnded = m_secondManager.ScanWithSettings(
        strName, choice,
        [this](HGLOBAL hImage, double dResolution) {
            TW_IMAGEINFO info{};
            info.XResolution = ToFix32(dResolution);
            OnImageTransferred(hImage, info);
            return !m_bStopTransfers && !m_bCancelled && !m_pSettingsCommand->pCollector->IsClosed();
        },
        end, strError);
    if (!end.strRefusedKey.empty()) {
        m_pSettingsCommand.reset();
        {
            std::lock_guard<std::mutex> guard(m_lockResults);
            m_nAcquisitionTicket = 0;
        }
        CompleteSettingsCommand(nTicket, kScanBadSetting, end.strRefusedKey,
                                strDevice + " refused the " + end.strRefusedKey);
        return;
    }
    if (!bEnded) {
        LogError(kSecondManagerLog + strError);
        pCommand->pCollector->Stop("failed",
                                   strDevice + (end.bStarted ? " stopped answering" : " could not start scanning"));
    } else if (!end.bStarted) {
        pCommand->pCollector->Stop("failed", strDevice + " could not start scanning");
    }
    OnSettingsAcquisitionEnded(end.nTransferFailure);
}

void CScanImgDlg::CompleteSettingsCommand(unsigned nTicket, const char* pszCode, const std::string& strKey,
                                          const std::string& strMessage)
{
    ScanCommandResult result;
    result.nTicket = nTicket;
    result.bError = true;
    result.strDevice = m_strCommandSource;
    result.error.pszCode = pszCode;
    result.error.strKey = strKey;
    result.error.strMessage = strMessage;
    Complete(std::move(result));
}

int CScanImgDlg::ChooseTransferAction(const TW_IMAGEINFO& info)
{
    // The collector wants no further page (it is full, or the module stopped it for a client that
    // left): the rest are cancelled instead of scanned for nothing.
    const bool bStop = m_pSettingsCommand && (m_bStopTransfers || m_pSettingsCommand->pCollector->IsClosed());
    return bStop || m_bCancelled ? 2 : CTwain_32::ChooseTransferAction(info);
}

void CScanImgDlg::OnSettingsAcquisitionEnded(TW_UINT16 twFailure)
{
    std::shared_ptr<ScanSettingsCommand> pCommand = std::move(m_pSettingsCommand);
    m_pSettingsCommand.reset();
    CScanPageCollector& collector = *pCommand->pCollector;
    const std::string strAfter =
        collector.GetPageCount() > 0 ? " after page " + std::to_string(collector.GetPageCount()) : std::string();
    switch (twFailure) {
    case TWCC_SUCCESS: break;
    case TWCC_PAPERJAM: collector.Stop("paperJam", TransferFailureWords(twFailure) + strAfter); break;
    case TWCC_NOMEDIA: collector.Stop("feederEmpty", TransferFailureWords(twFailure)); break;
    default:
        // The page reads words; the condition is for whoever reads the log.
        LogError(FormatText(kTransferFailedLog, strAfter.c_str(), static_cast<unsigned>(twFailure)));
        collector.Stop("failed", TransferFailureWords(twFailure) + strAfter);
        break;
    }
    ScanCommandResult result;
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        result.nTicket = m_nAcquisitionTicket;
        m_nAcquisitionTicket = 0;
    }
    Complete(std::move(result));
}

void CScanImgDlg::OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info)
{
    // The block's pages become the image: the page is not copied on its way to the answer.
    CDIB dibTemp;
    if (!dibTemp.TakeFromGlobal(hImage)) {
        // Not an image: m_dibScan stays as it was and the page counts as not delivered.
        LogError(kUnreadableImageLog);
        return;
    }
    // One entry a page: what a source that does not stop scanning would show.
    LogInfo(FormatText(kPageLog, SourceName().c_str(), dibTemp.GetWidth(), dibTemp.GetHeight()));
    if (m_pSettingsCommand) {
        if (!m_pSettingsCommand->pCollector->AddPage(dibTemp, FromFix32(info.XResolution))) {
            m_bStopTransfers = true;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        // By the bitmap's own depth, so the stored image is 24 bits whatever the information said.
        bool bStored =
            dibTemp.GetBitCount() == 24 ? m_dibScan.TakeFrom(dibTemp) : ExpandToTrueColor(dibTemp, m_dibScan);
        if (!bStored) {
            return;
        }
        if (m_bAcquiring) {
            // The first image answers the command; a feeder's further pages only replace m_dibScan.
            m_bAcquiring = false;
            if (m_nAcquisitionTicket != 0 && m_abandoned.erase(m_nAcquisitionTicket) == 0) {
                ScanCommandResult result;
                result.nTicket = m_nAcquisitionTicket;
                // The command is the page's last reader: the image itself becomes its BMP file.
                m_dibScan.TakeFileImage(result.pImageFile, result.dwImageFileLength);
                m_results[result.nTicket] = std::move(result);
            }
        }
    }
    m_evtDone.SetEvent();
}

void CScanImgDlg::OnAcquisitionEnded()
{
    if (m_pSettingsCommand) {
        OnSettingsAcquisitionEnded(GetTransferFailure());
        return;
    }
    ScanCommandResult result;
    {
        std::lock_guard<std::mutex> guard(m_lockResults);
        if (m_nAcquisitionTicket != 0) {
            // A command's acquisition keeps no page: the first went to the command, and a
            // feeder's further ones nobody reads.
            m_dibScan.Release();
        }
        if (!m_bAcquiring) {
            return;  // an image answered already, or no acquisition ran
        }
        m_bAcquiring = false;
        result.nTicket = m_nAcquisitionTicket;
    }
    result.strDevice = SourceName();
    result.strNoImage = std::move(m_strNoImage);
    m_strNoImage.clear();
    // Ended without an image: the command learns it now instead of waiting for its time limit.
    Complete(std::move(result));
}

void CScanImgDlg::OnPaint()
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    if (!m_dibScan.IsEmpty() && m_dibScan.GetWidth() != 0 && m_dibScan.GetHeight() != 0) {
        m_dibScan.DrawTo(m_ctlPicture.get(), 0, 0, m_dibScan.GetWidth(), m_dibScan.GetHeight(), 0, 0);
    }
}

void CScanImgDlg::WaitForCompletion()
{
    WaitForSingleObject(m_evtDone, INFINITE);
}

bool CScanImgDlg::WaitForCompletion(DWORD dwMilliseconds)
{
    return WaitForSingleObject(m_evtDone, dwMilliseconds) == WAIT_OBJECT_0;
}

std::vector<std::string> CScanImgDlg::GetDeviceNames() const
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    return m_vecDeviceNames;
}

void CScanImgDlg::GetImageFileBytes(std::unique_ptr<unsigned char[]>& pBuffer, DWORD& dwLength) const
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    m_dibScan.BuildFileImage(pBuffer, dwLength);
}

unsigned CScanImgDlg::PostCommand(HWND hWnd, UINT nID, std::shared_ptr<ScanSettingsCommand> pCommand)
{
    // Ticket and message go in under one lock, so the tickets keep the order of the messages.
    std::lock_guard<std::mutex> guard(m_lockResults);
    if (m_bGone) {
        return 0;
    }
    unsigned nTicket = m_nNextTicket++;
    m_queuedTickets.emplace_back(nTicket, std::move(pCommand));
    if (!PostMessage(hWnd, WM_COMMAND, nID, 0)) {
        m_queuedTickets.pop_back();
        return 0;
    }
    return nTicket;
}

bool CScanImgDlg::WaitForResult(unsigned nTicket, DWORD dwMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lockResults);
            if (m_bGone || m_results.count(nTicket) != 0) {
                return true;
            }
        }
        DWORD dwWait = INFINITE;
        if (dwMilliseconds != INFINITE) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            dwWait = static_cast<DWORD>(left);
        }
        // Signals of other commands (a feeder's later pages) wake this wait too; the loop looks
        // at the ticket again and goes back to waiting.
        WaitForSingleObject(m_evtDone, dwWait);
    }
}

ScanCommandResult CScanImgDlg::TakeResult(unsigned nTicket)
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    auto it = m_results.find(nTicket);
    if (it == m_results.end()) {
        return {};
    }
    ScanCommandResult result = std::move(it->second);
    m_results.erase(it);
    return result;
}

void CScanImgDlg::AbandonCommand(unsigned nTicket)
{
    std::lock_guard<std::mutex> guard(m_lockResults);
    if (nTicket == 0 || m_results.erase(nTicket) != 0) {
        return;  // its result came: nothing of it runs any more
    }
    m_abandoned.insert(nTicket);
}
