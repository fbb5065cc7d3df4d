#pragma once
// The visible parts of the program (notification-area icon, menus, message boxes, dialogs)
// go through one backend. The headless backend is always built; a desktop backend can replace it.
#include "platform/Types.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

// Message box styles and results keep their Windows values.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;

// Notification-area icon record (the fields the program fills).
constexpr UINT NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2, NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x01, NIF_ICON = 0x02, NIF_TIP = 0x04, NIF_STATE = 0x08, NIF_INFO = 0x10,
               NIF_REALTIME = 0x40;
constexpr UINT NIS_HIDDEN = 0x01;

struct NotifyIconData {
    DWORD cbSize = 0;
    HWND hWnd = HWND_NONE;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    unsigned hIcon = 0;  // resource id of the icon group
    std::string szTip;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    std::string szInfo;
    UINT uVersion = 0;
    std::string szInfoTitle;
    DWORD dwInfoFlags = 0;
};

struct ShellVersion {
    bool bAvailable = false;  // the shell reports a version at all
    DWORD dwMajor = 0, dwMinor = 0, dwBuild = 0;
};

class CMenu;
struct DialogTemplate;

class IUiBackend {
public:
    virtual ~IUiBackend() = default;
    virtual const char* GetName() const = 0;
    virtual bool ShellNotifyIcon(UINT nMessage, const NotifyIconData& data) = 0;
    // Shows a message box and returns the button chosen (IDOK, IDYES, IDNO, ...). May be
    // called on any thread; the caller waits for the answer.
    virtual int MessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType) = 0;
    virtual ShellVersion GetShellVersion() = 0;

    // Shows a pop-up menu at the pointer and returns at once; the chosen item's command reaches
    // hOwner as a posted WM_COMMAND. False when nothing could be shown.
    virtual bool TrackPopupMenu(const CMenu& popup, HWND hOwner)
    {
        (void)popup;
        (void)hOwner;
        return false;
    }
    // Shows the window of dialog hDlg, built from its template with the texts as they stand.
    // Its buttons post WM_COMMAND with their identifier to hDlg; Escape and the close box post
    // IDCANCEL. The dialog's own modal loop runs until it ends, then calls CloseDialog.
    virtual bool ShowDialog(HWND hDlg, const DialogTemplate& dialog)
    {
        (void)hDlg;
        (void)dialog;
        return false;
    }
    virtual void BringDialogToFront(HWND hDlg) { (void)hDlg; }
    // The icon's menu, for hosts that show it themselves (a StatusNotifierItem's); its commands
    // reach hOwner as posted WM_COMMAND. Hosts that ask the program (TrackPopupMenu) ignore it.
    virtual void SetTrayMenu(const NotifyIconData& data, const CMenu& popup, HWND hOwner)
    {
        (void)data;
        (void)popup;
        (void)hOwner;
    }
    // Why the desktop has no notification area at all (nothing would show an icon), for the user;
    // empty when it has one, or when the backend cannot tell.
    virtual std::string WhyNoNotificationArea() { return std::string(); }
    // One notification through the desktop's notification service, where it has one; returns at
    // once (false when there is no way to send it).
    virtual bool ShowDesktopNotification(const std::string& strTitle, const std::string& strText)
    {
        (void)strTitle;
        (void)strText;
        return false;
    }
    virtual void CloseDialog(HWND hDlg) { (void)hDlg; }
};

// The backend in use; the headless one until another is installed.
IUiBackend& GetUiBackend();
void SetUiBackend(std::unique_ptr<IUiBackend> backend);
std::unique_ptr<IUiBackend> CreateHeadlessBackend();
// The desktop backend (GTK) when the program carries one and a display can be opened; null
// otherwise, and strWhyNot says why. It must be created on the user-interface (main) thread.
std::unique_ptr<IUiBackend> CreateDesktopBackend(std::string& strWhyNot);
using DesktopBackendFactory = std::unique_ptr<IUiBackend> (*)(std::string& strWhyNot);
// The desktop backend's code registers itself here; programs that do not link it stay headless.
bool RegisterDesktopBackendFactory(DesktopBackendFactory factory);

// Convenience: a message box through the current backend.
int AfxMessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType);
