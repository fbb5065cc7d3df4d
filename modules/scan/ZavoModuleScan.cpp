#include "modules/scan/ZavoModuleScan.h"

#include "gateway/JsonEscape.h"
#include "modules/scan/ImageEncoding.h"
#include "platform/ActionLog.h"
#include "platform/PageMemory.h"
#include "platform/Text.h"

#include <cstdio>

namespace {

constexpr const char* kProfileSection = "Scan";
constexpr const char* kProfileWaitSeconds = "WaitSeconds";
constexpr const char* kProfileManager = "TwainManager";
constexpr int kDefaultWaitSeconds = 180;
constexpr int kMaxWaitSeconds = 3600;

// Start-up waits this long for the dialog, as long as the original one-second pause at most.
constexpr DWORD kStartupWaitMilliseconds = 1000;

constexpr const char* kLogBadWait = "CZavoModuleScan, Scan/WaitSeconds must be a number from 1 to 3600; using 180";
constexpr const char* kLogNoThread = "CZavoModuleScan, Failed to start the scan dialog thread";
constexpr const char* kLogNoDialog = "CZavoModuleScan::%s, The scan dialog is not available";
constexpr const char* kLogTimeout = "CZavoModuleScan::%s, No result within %u seconds";
constexpr const char* kLogNoImage = "CZavoModuleScan::ScanDocument, The acquisition ended without an image";
constexpr const char* kLogNotEnded = "CZavoModuleScan, The scan dialog thread did not end in time";

}  // namespace

ScanModuleSettings ScanModuleSettings::FromProfile(const CProfile& profile)
{
    ScanModuleSettings settings;
    int nSeconds = profile.GetProfileInt(kProfileSection, kProfileWaitSeconds, kDefaultWaitSeconds);
    if (nSeconds < 1 || nSeconds > kMaxWaitSeconds) {
        LogError(kLogBadWait);
        nSeconds = kDefaultWaitSeconds;
    }
    settings.dwWaitMilliseconds = static_cast<DWORD>(nSeconds) * 1000;
    settings.strManagerPath = profile.GetProfileString(kProfileSection, kProfileManager, "");
    return settings;
}

CZavoModuleScan::CZavoModuleScan() : CZavoModuleScan(ScanModuleSettings::FromProfile(GetAppProfile())) { }

CZavoModuleScan::CZavoModuleScan(const ScanModuleSettings& settings)
    : m_mapCommands({
          {"scan", &CZavoModuleScan::ScanDocument},
          {"listAvailableDevices", &CZavoModuleScan::ListDeviceNames},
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

    m_pSlot = std::make_shared<CScanDialogSlot>();
    m_pDlgThread = new CScanDlgThread(m_pSlot, m_settings.strManagerPath);
    if (!m_pDlgThread->CreateThread()) {
        LogError(kLogNoThread);
        delete m_pDlgThread;
        m_pDlgThread = nullptr;
        m_pSlot->Publish(nullptr, HWND_NONE);
        m_pSlot->SignalEnded();
        return;
    }
    // From here on the thread object may delete itself at any time; it is not touched again.
    HWND hWnd = HWND_NONE;
    m_pSlot->WaitForDialog(kStartupWaitMilliseconds, hWnd);
}

CZavoModuleScan::~CZavoModuleScan()
{
    HWND hWnd = m_pSlot->RequestExit();
    if (hWnd != HWND_NONE) {
        PostMessage(hWnd, WM_QUIT, 0, 0);
        // Wait for the thread itself rather than for the completion event, which a feeder's
        // leftover signal could set before TWAIN is released.
        if (!m_pSlot->WaitForEnd(m_settings.dwWaitMilliseconds)) {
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

std::string CZavoModuleScan::ExecuteCommand(std::string strCommand, std::string)
{
    return m_mapCommands.Execute(*this, strCommand);
}

std::string CZavoModuleScan::ListDeviceNames()
{
    std::lock_guard<std::mutex> guard(m_lockCommand);
    std::vector<std::string> names;
    HWND hWnd = HWND_NONE;
    std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(m_settings.dwWaitMilliseconds, hWnd);
    unsigned nTicket = pDialog ? pDialog->PostCommand(hWnd, ID_SCAN_SELECT_SOURCE) : 0;
    if (nTicket == 0) {
        LogError(FormatText(kLogNoDialog, "ListDeviceNames"));
    } else if (!pDialog->WaitForResult(nTicket, m_settings.dwWaitMilliseconds)) {
        pDialog->AbandonCommands(nTicket);
        LogError(FormatText(kLogTimeout, "ListDeviceNames", m_settings.dwWaitMilliseconds / 1000));
    } else {
        names = pDialog->TakeResult(nTicket).deviceNames;
    }

    std::string strText = "{\"deviceNames\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A product name may hold any byte; escaped, it cannot break the answer.
        strText += (i == 0 ? "\"" : ", \"") + EscapeJsonString(names[i]) + "\"";
    }
    return strText + "]}";
}

std::string CZavoModuleScan::ScanDocument()
{
    std::lock_guard<std::mutex> guard(m_lockCommand);
    std::string strResponse;
    HWND hWnd = HWND_NONE;
    std::shared_ptr<CScanImgDlg> pDialog = m_pSlot->WaitForDialog(m_settings.dwWaitMilliseconds, hWnd);
    unsigned nTicket = pDialog ? pDialog->PostCommand(hWnd, ID_SCAN_ACQUIRE) : 0;
    if (nTicket == 0) {
        LogError(FormatText(kLogNoDialog, "ScanDocument"));
        return strResponse;
    }
    if (!pDialog->WaitForResult(nTicket, m_settings.dwWaitMilliseconds)) {
        pDialog->AbandonCommands(nTicket);
        LogError(FormatText(kLogTimeout, "ScanDocument", m_settings.dwWaitMilliseconds / 1000));
        return strResponse;
    }
    ScanCommandResult result = pDialog->TakeResult(nTicket);
    if (!result.pImageFile) {
        LogError(kLogNoImage);
        return strResponse;
    }
    strResponse = EncodeImageForResponse(result.pImageFile.get(), result.dwImageFileLength);
    result.pImageFile.reset();
    // The page's own buffers went back at once; what the heap kept of the encoding goes now.
    ReturnFreeMemory();
    return strResponse;
}
