#pragma once
// The visible parts of the program (notification-area icon, menus, message boxes, dialogs)
// go through one backend. The headless backend is always built; a desktop backend can replace it.
#include "platform/Types.h"
#include "platform/Window.h"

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

class IUiBackend {
public:
    virtual ~IUiBackend() = default;
    virtual const char* GetName() const = 0;
    virtual bool ShellNotifyIcon(UINT nMessage, const NotifyIconData& data) = 0;
    // Shows a message box and returns the button chosen (IDOK, IDYES, IDNO, ...). May be
    // called on any thread; the caller waits for the answer.
    virtual int MessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType) = 0;
    virtual ShellVersion GetShellVersion() = 0;
};

// The backend in use; the headless one until another is installed.
IUiBackend& GetUiBackend();
void SetUiBackend(std::unique_ptr<IUiBackend> backend);
std::unique_ptr<IUiBackend> CreateHeadlessBackend();

// Convenience: a message box through the current backend.
int AfxMessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType);
