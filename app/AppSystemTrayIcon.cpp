/*
 * Keeps one notification-area icon and its menu in step with the UI backend. CreateTrayIcon loads
 * the menu, makes the helper window, fills the icon record m_nid and adds the icon; the later
 * calls work from that same record. Clicks come in through HandleTrayMessage, which shows the menu
 * or sends the default command to the target window. WindowProc waits for the tray host's
 * broadcast and has the icon removed and added again. m_bAdded tells whether there is an icon to
 * remove, and m_bHidden carries its visibility over to the new one.
 */
#include "app/AppSystemTrayIcon.h"

namespace {
// Registered once, at program start, like the shell's broadcast it stands for.
const UINT g_uTaskbarCreated = RegisterWindowMessage("TaskbarCreated");

std::string Truncated(const std::string& strText, size_t nMax)
{
    return strText.size() > nMax ? strText.substr(0, nMax) : strText;
}
}  // namespace

// The minor and build numbers count only for major version 6, so the newer majors are settled
// first. For example 6.1 gives 4, 6.0 build 6000 gives 3, 6.0 build 5999 gives 2 and 5.1 gives 1;
// a shell that is not available gives 0.
int CAppSystemTrayIcon::ShellLevelFromVersion(const ShellVersion& version)
{
    if (!version.bAvailable) return 0;
    if (version.dwMajor > 6) return 4;
    if (version.dwMajor == 6) {
        if (version.dwMinor > 0) return 4;
        return version.dwBuild >= 6000 ? 3 : 2;
    }
    return version.dwMajor == 5 ? 1 : 0;
}

// Levels 3 and 4 share one size. Level 0, and any value outside 1 to 4, gets the smallest.
DWORD CAppSystemTrayIcon::NotifyIconDataSize(int nShellLevel)
{
    switch (nShellLevel) {
    case 1: return 488;
    case 2: return 504;
    case 3:
    case 4: return 508;
    default: return 88;
    }
}

CAppSystemTrayIcon::CAppSystemTrayIcon()
{
    m_nShellLevel = ShellLevelFromVersion(GetUiBackend().GetShellVersion());
    m_nid = NotifyIconData();
    // Set after the line above, which replaces the whole record and would wipe the size.
    m_nid.cbSize = NotifyIconDataSize(m_nShellLevel);
}

CAppSystemTrayIcon::~CAppSystemTrayIcon()
{
    // The helper window is left open here (false), because DestroyWindow below ends it.
    if (m_bAdded) {
        RemoveFromTray(false);
    }
    m_menuTray.DestroyMenu();
    DestroyWindow();
}

bool CAppSystemTrayIcon::CreateTrayIcon(CWnd* pTargetWnd, UINT uID, const std::string& strTooltip,
                                        const std::string& strBalloonText, const std::string& strBalloonTitle,
                                        UINT uBalloonTimeout, DWORD dwBalloonIcon, unsigned hIcon,
                                        UINT uCallbackMessage, UINT uMenuID, bool bNoSound, bool bLargeIcon,
                                        bool bRealtime, unsigned hBalloonIcon, bool bQuietTime, bool bVisible)
{
    (void)hBalloonIcon;  // balloons are never shown by this program; their icon has no place to go
    // A menu ID of 0 means the menu has the icon's own ID. The popup shown is the first submenu,
    // so a menu without one is released again and the call fails.
    if (!m_menuTray.LoadMenu(uMenuID != 0 ? uMenuID : uID) || m_menuTray.GetSubMenu(0) == nullptr) {
        m_menuTray.DestroyMenu();
        return false;
    }
    // Applies a default that SetDefaultMenuItem stored before the menu was loaded; with none
    // stored it is the first item, position 0.
    m_menuTray.GetSubMenu(0)->SetMenuDefaultItem(m_nDefaultItem, m_bDefaultByPosition);
    if (GetSafeHwnd() == HWND_NONE && !CreateWnd("CAppSystemTrayIcon Helper Window")) {
        return false;
    }

    m_nid.hWnd = pTargetWnd != nullptr ? pTargetWnd->GetSafeHwnd() : HWND_NONE;
    m_nid.uID = uID;
    m_nid.uCallbackMessage = uCallbackMessage;
    m_nid.hIcon = hIcon;
    m_nid.szTip = Truncated(strTooltip, 127);
    m_nid.szInfo = Truncated(strBalloonText, 255);
    m_nid.szInfoTitle = Truncated(strBalloonTitle, 63);
    m_nid.uVersion = uBalloonTimeout;  // the record shares one field for the timeout and the version
    m_nid.dwInfoFlags = dwBalloonIcon | (bNoSound ? NIIF_NOSOUND : 0) | (bLargeIcon ? NIIF_LARGE_ICON : 0) |
                        (bQuietTime ? NIIF_RESPECT_QUIET_TIME : 0);
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | (bRealtime ? NIF_REALTIME : 0);
    m_nid.dwState = m_nid.dwStateMask = 0;
    // The mask names the state bits to apply and the state gives their values, so both need
    // NIS_HIDDEN for the icon to start hidden.
    if (!bVisible) {
        m_nid.uFlags |= NIF_STATE;
        m_nid.dwState = m_nid.dwStateMask = NIS_HIDDEN;
    }
    // Must be set before SendMenuToShell, which sends nothing without a target window.
    m_pTargetWnd = pTargetWnd;

    m_bAdded = GetUiBackend().ShellNotifyIcon(NIM_ADD, m_nid);
    if (m_bAdded) {
        m_bHidden = !bVisible;
        // The add has used this field for the balloon timeout; now that the icon exists it carries
        // the version for NIM_SETVERSION.
        m_nid.uVersion = NOTIFYICON_VERSION;
        GetUiBackend().ShellNotifyIcon(NIM_SETVERSION, m_nid);
        SendMenuToShell();
    }
    return m_bAdded;
}

// Works before and after the icon is made: the choice is stored, set on the popup if one is
// loaded, and sent to the shell again only when the icon is there.
void CAppSystemTrayIcon::SetDefaultMenuItem(UINT uItem, bool bByPosition)
{
    m_nDefaultItem = uItem;
    m_bDefaultByPosition = bByPosition;
    if (CMenu* pPopup = m_menuTray.GetSubMenu(0)) {
        pPopup->SetMenuDefaultItem(uItem, bByPosition);
    }
    if (m_bAdded) {
        SendMenuToShell();
    }
}

void CAppSystemTrayIcon::SendMenuToShell()
{
    const CMenu* pPopup = m_menuTray.GetSubMenu(0);
    const HWND hTarget = m_pTargetWnd != nullptr ? m_pTargetWnd->GetSafeHwnd() : HWND_NONE;
    if (pPopup != nullptr && hTarget != HWND_NONE) {
        GetUiBackend().SetTrayMenu(m_nid, *pPopup, hTarget);
    }
}

LRESULT CAppSystemTrayIcon::HandleTrayMessage(WPARAM wParam, LPARAM lParam)
{
    // With version 3 of the icon interface wParam is the icon's ID and lParam the mouse message;
    // HandleTrayMessage relies on both.
    if (wParam != m_nid.uID) {
        return 0;
    }
    const UINT uMouse = static_cast<UINT>(lParam);
    if (uMouse != WM_RBUTTONUP && uMouse != WM_LBUTTONDBLCLK) {
        return 1;
    }
    const CMenu* pPopup = m_menuTray.GetSubMenu(0);
    const HWND hTarget = m_pTargetWnd != nullptr ? m_pTargetWnd->GetSafeHwnd() : HWND_NONE;
    if (pPopup == nullptr || hTarget == HWND_NONE) {
        return 1;
    }
    if (uMouse == WM_RBUTTONUP) {
        // The backend shows the menu at the pointer; the chosen command reaches the frame.
        GetUiBackend().TrackPopupMenu(*pPopup, hTarget);
        // The usual Win32 step after a tray menu: an empty message gives the target's queue a turn
        // once the menu has closed.
        PostMessage(hTarget, WM_NULL, 0, 0);
    } else {
        // Asks for the item's ID, not its position, since the result is sent as a WM_COMMAND. No
        // default item gives -1, and the double click then does nothing.
        const int nDefault = pPopup->GetMenuDefaultItem(false, true);
        if (nDefault != -1) {
            SendMessage(hTarget, WM_COMMAND, static_cast<WPARAM>(nDefault), 0);
        }
    }
    return 1;
}

// True as well when there was no icon to remove. A failed delete still clears m_bAdded, so it is
// not tried again.
bool CAppSystemTrayIcon::RemoveFromTray(bool bCloseHelper)
{
    bool bResult = true;
    if (m_bAdded) {
        // A copy, so that clearing the flags for the delete leaves m_nid as it was.
        NotifyIconData nid = m_nid;
        nid.uFlags = 0;
        bResult = GetUiBackend().ShellNotifyIcon(NIM_DELETE, nid);
        m_bAdded = false;
    }
    if (bCloseHelper && GetSafeHwnd() != HWND_NONE) {
        SendMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
    return bResult;
}

// Adds the icon from the stored record, without NIF_INFO, so the balloon texts are not sent again.
// If the add fails, m_bAdded and m_bHidden keep their values.
bool CAppSystemTrayIcon::ShowInTray(bool bVisible)
{
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.dwState = m_nid.dwStateMask = 0;
    if (!bVisible) {
        m_nid.uFlags |= NIF_STATE;
        m_nid.dwState = m_nid.dwStateMask = NIS_HIDDEN;
    }
    if (!GetUiBackend().ShellNotifyIcon(NIM_ADD, m_nid)) {
        return false;
    }
    m_bAdded = true;
    m_bHidden = !bVisible;
    SendMenuToShell();
    return true;
}

LRESULT CAppSystemTrayIcon::RecreateTrayIcon()
{
    const bool bHidden = m_bHidden;
    // False keeps the helper window: it is the one that receives the broadcast, and it must be
    // there for the next one.
    RemoveFromTray(false);
    ShowInTray(!bHidden);
    return 0;
}

LRESULT CAppSystemTrayIcon::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message number is given out at run time, so it cannot be a case label.
    if (message == g_uTaskbarCreated) {
        return RecreateTrayIcon();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
