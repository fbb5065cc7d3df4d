#pragma once
// The application's main window: a frame that is created hidden and never shown. It owns the
// notification-area icon, answers its menu (Help, Exit) and the About command. Closing it ends
// the application.
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <string>

class CAppSystemTrayIcon;
class CZavoAppAboutDlg;

constexpr UINT WM_TRAYNOTIFY = WM_APP + 2;  // 0x8002
constexpr UINT ID_TRAY_EXIT = 32777;
constexpr UINT ID_EDIT_TEST = 40008;
constexpr UINT IDR_TRAY_MENU = 118;  // also the icon's identifier
constexpr UINT IDR_MAINFRAME = 124;  // the frame's menu bar
constexpr unsigned IDI_APP_ICON = 125;

class CZavoAppMainFrame : public CFrameWnd {
public:
    CZavoAppMainFrame() = default;
    ~CZavoAppMainFrame() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;

    CAppSystemTrayIcon* GetTrayIcon() const { return m_pTrayIcon; }
    CZavoAppAboutDlg* GetAboutDlg() const { return m_pAboutDlg; }

protected:
    virtual int OnCreate();
    virtual void OnDestroy();
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnHelpPage();
    void OnAppAbout();
    void OnTrayExit();
    void OnEditTest() { }

private:
    // Says on standard error, in the log and to the desktop why there is no icon and how to end Zavo.
    void ReportNoNotificationArea(const std::string& strWhy);

    CZavoAppAboutDlg* m_pAboutDlg = nullptr;
    CAppSystemTrayIcon* m_pTrayIcon = nullptr;
    CMenu m_menuBar;  // attached to a frame that is never shown
};
