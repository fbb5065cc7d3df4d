#pragma once
// The notification-area icon with its menu. The object is also a hidden helper window of its
// own, so that the "TaskbarCreated" broadcast of a restarted tray host reaches it and the icon
// is added again.
#include "platform/ui/Menu.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/Window.h"

#include <string>

// Balloon flags of the icon record.
constexpr DWORD NIIF_NONE = 0x0, NIIF_INFO = 0x1, NIIF_WARNING = 0x2, NIIF_ERROR = 0x3, NIIF_USER = 0x4,
                NIIF_NOSOUND = 0x10, NIIF_LARGE_ICON = 0x20, NIIF_RESPECT_QUIET_TIME = 0x80;
constexpr UINT NOTIFYICON_VERSION = 3;

class CAppSystemTrayIcon : public CWnd {
public:
    CAppSystemTrayIcon();
    ~CAppSystemTrayIcon() override;

    bool CreateTrayIcon(CWnd* pTargetWnd, UINT uID, const std::string& strTooltip, const std::string& strBalloonText,
                        const std::string& strBalloonTitle, UINT uBalloonTimeout, DWORD dwBalloonIcon, unsigned hIcon,
                        UINT uCallbackMessage, UINT uMenuID, bool bNoSound, bool bLargeIcon, bool bRealtime,
                        unsigned hBalloonIcon, bool bQuietTime, bool bVisible);
    void SetDefaultMenuItem(UINT uItem, bool bByPosition);
    // 0 when the message is for another icon, else 1.
    virtual LRESULT HandleTrayMessage(WPARAM wParam, LPARAM lParam);
    bool RemoveFromTray(bool bCloseHelper);
    bool ShowInTray(bool bVisible);
    LRESULT RecreateTrayIcon();

    // The helper window's messages: the tray host's "TaskbarCreated" recreates the icon.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Capability level of the shell (0 to 4) and the icon record size that goes with it.
    static int ShellLevelFromVersion(const ShellVersion& version);
    static DWORD NotifyIconDataSize(int nShellLevel);

    int GetShellLevel() const { return m_nShellLevel; }
    const NotifyIconData& GetIconData() const { return m_nid; }
    bool IsAdded() const { return m_bAdded; }
    bool IsHidden() const { return m_bHidden; }
    const CMenu& GetTrayMenu() const { return m_menuTray; }

protected:
    void PostNcDestroy() override { }

private:
    // The menu for hosts that show it themselves (a StatusNotifierItem's).
    void SendMenuToShell();

    NotifyIconData m_nid;
    CWnd* m_pTargetWnd = nullptr;
    bool m_bAdded = false;
    bool m_bHidden = false;
    CMenu m_menuTray;
    UINT m_nDefaultItem = 0;
    bool m_bDefaultByPosition = true;
    int m_nShellLevel = 0;
};
