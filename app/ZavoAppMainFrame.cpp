/*
 * Handles the hidden frame's window messages and menu commands and ties the tray icon's life to
 * the frame window. Creation makes the icon and tray messages are passed on to it. Destruction
 * takes it out of the tray and frees it. The About box and the exit question run nested inside a
 * command, so other commands can arrive before the first has returned; m_pAboutDlg is the state
 * they share.
 */
#include "app/ZavoAppMainFrame.h"

#include "app/AppSystemTrayIcon.h"
#include "app/ZavoAppAboutDlg.h"
#include "gateway/GatewaySettings.h"
#include "platform/ActionLog.h"
#include "platform/process/Process.h"
#include "platform/ui/UiBackend.h"

#include <cstdio>
#include <string>

namespace {
const char* const kTrayTooltip = "Zavo - Ledgro Desktop Client";
const char* const kExitQuestion = "Are you sure you want to exit the Ledgro Desktop Client?\n";
const char* const kExitCaption = "Exit Confirmation";
}  // namespace

// Deletes an icon only when no WM_DESTROY came first, since OnDestroy leaves the pointer null.
CZavoAppMainFrame::~CZavoAppMainFrame()
{
    delete m_pTrayIcon;
}

LRESULT CZavoAppMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY: OnDestroy(); return CFrameWnd::DefWindowProc(message, wParam, lParam);
    case WM_TRAYNOTIFY: return OnTrayNotify(wParam, lParam);
    default: return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

// False leaves a command unhandled here: ID_STOP_WEB_SERVER, for one, belongs to
// CZavoApp::OnCmdMsg.
bool CZavoAppMainFrame::OnCommand(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case ID_HELP: OnHelpPage(); return true;
    case ID_APP_ABOUT: OnAppAbout(); return true;
    case ID_TRAY_EXIT: OnTrayExit(); return true;
    case ID_EDIT_TEST: OnEditTest(); return true;
    default: return false;
    }
}

int CZavoAppMainFrame::OnCreate()
{
    m_menuBar.LoadMenu(IDR_MAINFRAME);
    m_pTrayIcon = new CAppSystemTrayIcon();
    if (!m_pTrayIcon->CreateTrayIcon(this, IDR_TRAY_MENU, kTrayTooltip, "", "", 0, NIIF_USER, IDI_APP_ICON,
                                     WM_TRAYNOTIFY, 0, false, false, false, 0, false, true)) {
        LogError("Failed to create Tray Icon");
        const std::string strWhy = GetUiBackend().WhyNoNotificationArea();
        // An empty reason means the desktop does not explain the failure, so start-up ends: -1
        // refuses the window, and InitInstance then deletes the frame and sets failure status 1.
        // With a reason, the icon object is kept.
        if (strWhy.empty()) {
            delete m_pTrayIcon;
            m_pTrayIcon = nullptr;
            return -1;
        }
        // The site must not lose its scanner to the desktop: the icon waits for a host, its
        // helper window hearing "TaskbarCreated" when one starts.
        ReportNoNotificationArea(strWhy);
    }
    m_pTrayIcon->SetDefaultMenuItem(ID_HELP, false);
    return 0;
}

void CZavoAppMainFrame::ReportNoNotificationArea(const std::string& strWhy)
{
    // The SIGTERM named here reaches CZavoApp::RequestExit, which posts WM_CLOSE and so skips the
    // exit question.
    const std::string strText = "No notification area (" + strWhy +
                                "): Zavo keeps serving the site without its icon, which appears when a "
                                "notification area starts. Without it, end Zavo with 'kill " +
                                std::to_string(GetOwnProcessId()) + "' (SIGTERM) or by ending the session.";
    LogInfo(strText);
    std::fprintf(stderr, "zavo: %s\n", strText.c_str());
    GetUiBackend().ShowDesktopNotification("Zavo is running without an icon", strText);
}

void CZavoAppMainFrame::OnDestroy()
{
    if (m_pTrayIcon != nullptr) {
        m_pTrayIcon->RemoveFromTray(true);
        delete m_pTrayIcon;
        m_pTrayIcon = nullptr;
    }
}

LRESULT CZavoAppMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam)
{
    // Null once OnDestroy has run; a late notification is then dropped.
    if (m_pTrayIcon != nullptr) {
        m_pTrayIcon->HandleTrayMessage(wParam, lParam);
    }
    return 0;
}

void CZavoAppMainFrame::OnHelpPage()
{
    // Nothing is reported when the page cannot be opened.
    ShellOpenAddress(GetGatewaySettings().HelpPageAddress);
}

void CZavoAppMainFrame::OnAppAbout()
{
    if (m_pAboutDlg != nullptr) {
        GetUiBackend().BringDialogToFront(m_pAboutDlg->GetSafeHwnd());
        return;
    }
    auto* pDlg = new CZavoAppAboutDlg();
    // Set before DoModal, which returns only when the box closes, so a second About command finds
    // the open box and raises it.
    m_pAboutDlg = pDlg;
    pDlg->DoModal();
    // A confirmed Exit may have forgotten the box already; the object is ours to release.
    m_pAboutDlg = nullptr;
    delete pDlg;
}

void CZavoAppMainFrame::OnTrayExit()
{
    if (AfxMessageBox(GetSafeHwnd(), kExitQuestion, kExitCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES) {
        return;
    }
    if (m_pAboutDlg != nullptr) {
        // The box answers IDCANCEL by posting itself IDOK, so it ends only when that message is
        // handled, after this call has returned.
        SendMessage(m_pAboutDlg->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        m_pAboutDlg = nullptr;
    }
    CWinApp* pApp = AfxGetApp();
    // InitInstance sets m_pMainWnd only after CreateWnd returns; until then the frame's own handle
    // serves.
    HWND hMain = pApp != nullptr && pApp->m_pMainWnd != nullptr ? pApp->m_pMainWnd->GetSafeHwnd() : GetSafeHwnd();
    SendMessage(hMain, WM_CLOSE, 0, 0);
}
