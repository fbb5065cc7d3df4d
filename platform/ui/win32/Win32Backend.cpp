/*
 * Carries the program's tray icons, message boxes, menus and dialogs over to the Windows shell and
 * window manager. Two kinds of handle meet here: HWND is the program's own window and SysHWND the
 * system's, so calls translate one into the other or look it up in a map. User choices come back
 * as messages posted to the program's windows. One lock guards the maps of icons and dialogs, and
 * is released before a dialog is destroyed.
 */
#include "platform/ui/win32/Win32Backend.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/win32/Win32Dialog.h"
#include "platform/ui/win32/Win32Images.h"

#include <shlwapi.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace {

constexpr wchar_t kShellWindowClass[] = L"ZavoShellWindow";

void Trace(const char* pszWhat, const std::string& strText)
{
    std::fprintf(stderr, "zavo[win32]: %s%s\n", pszWhat, strText.c_str());
}

// Copies the program's text into a fixed field of the shell's record, cut to fit.
template <std::size_t N> void CopyText(wchar_t (&field)[N], const std::string& strText)
{
    const std::wstring wide = win32::Wide(strText);
    // One place is kept for the terminator: with a field of 4, "ABC" fits whole and "ABCDEF" is
    // cut to "ABC".
    const std::size_t n = wide.size() < N ? wide.size() : N - 1;
    wide.copy(field, n);
    field[n] = L'\0';
}

LRESULT CALLBACK ShellWindowProcedure(SysHWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The system assigns this number at run time, so it is asked for once and compared, and cannot
    // be a case label.
    static const UINT nTaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (message == nTaskbarCreated) {
        Trace("shell started again: TaskbarCreated", "");
        BroadcastMessage(message, wParam, lParam);
        return 0;
    }
    return ::DefWindowProcW(h, message, wParam, lParam);
}

// A hidden top-level window of the calling thread, for the shell's broadcasts and as a menu's owner.
SysHWND CreateHiddenTopLevelWindow()
{
    // Registered once for the whole process, on the first call; a second registration of the same
    // class name would be refused.
    static const ATOM atom = win32::RegisterProgramWindowClass(kShellWindowClass, ShellWindowProcedure);
    if (atom == 0) {
        return nullptr;
    }
    // The tool-window style keeps it off the taskbar, and without WS_VISIBLE it is never drawn.
    // The caller owns the window and must destroy it on this same thread.
    return ::CreateWindowExW(WS_EX_TOOLWINDOW, kShellWindowClass, L"Zavo", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// Calls itself for each submenu. A submenu attached with MF_POPUP belongs to its parent, so the
// caller destroys only the menu returned here.
HMENU BuildMenu(const CMenu& menu)
{
    HMENU hMenu = ::CreatePopupMenu();
    for (const CMenu::Item& item : menu.GetItems()) {
        if (item.bSeparator) {
            ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
        } else if (item.pPopup) {
            ::AppendMenuW(hMenu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(BuildMenu(*item.pPopup)),
                          win32::Wide(item.strText).c_str());
        } else {
            ::AppendMenuW(hMenu, MF_STRING, item.nID, win32::Wide(item.strText).c_str());
            // The item is found by its command, not its position (the FALSE below), so it must
            // already have been appended.
            if (item.bDefault) {
                ::SetMenuDefaultItem(hMenu, item.nID, FALSE);
            }
        }
    }
    return hMenu;
}

class CWin32Backend : public IUiBackend {
public:
    // Takes over the hidden window. The system lets only the creating thread destroy a window, so
    // the backend must be destroyed on the thread that created it.
    explicit CWin32Backend(SysHWND hShellWnd) : m_hShellWnd(hShellWnd) { }
    ~CWin32Backend() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Icons still shown are taken out of the notification area first, then our handles are
        // freed.
        for (auto& [key, hIcon] : m_icons) {
            NOTIFYICONDATAW nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = win32::ToSys(key.first);
            nid.uID = key.second;
            ::Shell_NotifyIconW(NIM_DELETE, &nid);
            ::DestroyIcon(hIcon);
        }
        ::DestroyWindow(m_hShellWnd);
    }

    const char* GetName() const override { return "win32"; }

    // Translates the record, creates the new icon if one is asked for, calls the shell, and only
    // after its consent changes m_icons. False means that the icon could not be made or that the
    // shell refused.
    bool ShellNotifyIcon(UINT nMessage, const NotifyIconData& data) override
    {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = win32::ToSys(data.hWnd);
        nid.uID = data.uID;
        // Only flags that have a matching field filled in here are let through.
        nid.uFlags = data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO | NIF_REALTIME);
        nid.uCallbackMessage = data.uCallbackMessage;
        CopyText(nid.szTip, data.szTip);
        nid.dwState = data.dwState;
        nid.dwStateMask = data.dwStateMask;
        CopyText(nid.szInfo, data.szInfo);
        nid.uVersion = data.uVersion;  // shares its place with the balloon's timeout
        CopyText(nid.szInfoTitle, data.szInfoTitle);
        nid.dwInfoFlags = data.dwInfoFlags;
        const auto key = std::make_pair(data.hWnd, data.uID);

        // Held across the shell call as well, so that calls from two threads reach the shell and
        // the map in the same order.
        std::lock_guard<std::mutex> guard(m_lock);
        HICON hNew = nullptr;
        if ((nMessage == NIM_ADD || nMessage == NIM_MODIFY) && (data.uFlags & NIF_ICON)) {
            // Made in the width of a small system icon. On failure the shell has not been called,
            // and the icon shown before stays as it was.
            hNew = CreateIconFromGroup(data.hIcon, ::GetSystemMetrics(SM_CXSMICON));
            if (hNew == nullptr) {
                return false;
            }
            nid.hIcon = hNew;
        }
        // After a refusal only the new handle is freed; the map still holds the one from the last
        // successful call.
        if (::Shell_NotifyIconW(nMessage, &nid) == FALSE) {
            if (hNew != nullptr) {
                ::DestroyIcon(hNew);
            }
            return false;
        }
        // A NIM_MODIFY that changes just the tip leaves hNew null and the stored icon untouched;
        // one with NIF_ICON swaps the handles, and NIM_DELETE frees the old one.
        auto it = m_icons.find(key);
        if (nMessage == NIM_DELETE || hNew != nullptr) {
            // The shell has its own copy of the icon shown; ours goes once it is replaced.
            if (it != m_icons.end()) {
                ::DestroyIcon(it->second);
                m_icons.erase(it);
            }
            if (hNew != nullptr) {
                m_icons[key] = hNew;
            }
        }
        if (nMessage == NIM_ADD) {
            Trace("tray icon added: ", data.szTip);
        } else if (nMessage == NIM_DELETE) {
            Trace("tray icon removed", "");
        }
        return true;
    }

    int MessageBox(HWND, const std::string& strText, const std::string& strCaption, UINT nType) override
    {
        // Our windows are message-only and cannot own a box: it stands by itself, in front.
        Trace("message box: ", strCaption);
        // Blocks the calling thread until the user answers.
        int nAnswer = ::MessageBoxW(nullptr, win32::Wide(strText).c_str(), win32::Wide(strCaption).c_str(),
                                    nType | MB_SETFOREGROUND | MB_TOPMOST);
        // The low four bits choose the set of buttons: MB_OK with MB_ICONERROR is 0x10, which
        // leaves 0 and so counts as MB_OK.
        if ((nType & 0xF) == MB_OK && nAnswer == IDCANCEL) {
            nAnswer = IDOK;  // a box with one OK button answers OK however it is closed (Wine says Cancel)
        }
        Trace("message box answered: ", std::to_string(nAnswer));
        return nAnswer;
    }

    ShellVersion GetShellVersion() override
    {
        // Returned with its default values when the library or its version function is not
        // available.
        ShellVersion version;
        HMODULE hShell = ::LoadLibraryW(L"shell32.dll");
        if (hShell == nullptr) {
            return version;
        }
        auto pGetVersion =
            reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(::GetProcAddress(hShell, "DllGetVersion")));
        DLLVERSIONINFO info{};
        // The function reads the size to learn which form of the record it was given, so it must
        // be set before the call.
        info.cbSize = sizeof info;
        if (pGetVersion != nullptr && SUCCEEDED(pGetVersion(&info))) {
            version = ShellVersion{true, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
        }
        ::FreeLibrary(hShell);
        return version;
    }

    // The system's menu is modal: this returns once it has closed (the chosen command is posted).
    bool TrackPopupMenu(const CMenu& popup, HWND hOwner) override
    {
        // The owner must be a top-level window of this thread in front, or the menu never closes
        // when the user clicks elsewhere.
        SysHWND hMenuOwner = CreateHiddenTopLevelWindow();
        // False means that no menu was shown; closing the menu without a choice still returns
        // true.
        if (hMenuOwner == nullptr) {
            return false;
        }
        HMENU hMenu = BuildMenu(popup);
        POINT pt{};
        ::GetCursorPos(&pt);
        ::SetForegroundWindow(hMenuOwner);
        Trace("menu shown", "");
        // TPM_RETURNCMD makes the call return the chosen command, or 0 for none, and TPM_NONOTIFY
        // keeps WM_COMMAND from the hidden owner. The WM_NULL posted afterwards forces a switch of
        // tasks, without which the next menu could vanish as soon as it opens.
        const UINT nCommand = static_cast<UINT>(::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                                 pt.x, pt.y, 0, hMenuOwner, nullptr));
        ::PostMessageW(hMenuOwner, WM_NULL, 0, 0);
        ::DestroyMenu(hMenu);
        ::DestroyWindow(hMenuOwner);
        if (nCommand != 0) {
            // Posted and not sent, so the command runs from the owner's message loop after the
            // menu and its window are gone.
            PostMessage(hOwner, WM_COMMAND, MAKEWPARAM(nCommand, 0), 0);
        }
        return true;
    }

    bool ShowDialog(HWND hDlg, const DialogTemplate& dialog) override
    {
        // The dialog is modeless: this returns once it is on screen. The lock is taken only
        // afterwards, because creation already runs the dialog procedure.
        SysHWND hSysDlg = CreateSystemDialog(hDlg, dialog);
        if (hSysDlg == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_dialogs[hDlg] = hSysDlg;
        Trace("dialog shown: ", dialog.strTitle);
        return true;
    }

    void BringDialogToFront(HWND hDlg) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_dialogs.find(hDlg);
        if (it != m_dialogs.end()) {
            ::SetForegroundWindow(it->second);
            ::BringWindowToTop(it->second);
        }
    }

    void CloseDialog(HWND hDlg) override
    {
        // The entry is removed under the lock but the window destroyed outside it, since
        // destroying runs the dialog procedure at once. A second call for the same dialog finds no
        // entry and does nothing.
        SysHWND hSysDlg = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_dialogs.find(hDlg);
            if (it == m_dialogs.end()) {
                return;
            }
            hSysDlg = it->second;
            m_dialogs.erase(it);
        }
        DestroySystemDialog(hSysDlg);
    }

private:
    SysHWND m_hShellWnd;
    std::mutex m_lock;
    // Owns the icon handles, keyed by the program's window and icon ID; one entry for each icon
    // that was given a picture.
    std::map<std::pair<HWND, UINT>, HICON> m_icons;
    // From the program's dialog to the system's; an entry lasts from ShowDialog to CloseDialog.
    std::map<HWND, SysHWND> m_dialogs;
};

}  // namespace

std::unique_ptr<IUiBackend> CreateWin32Backend(std::string& strWhyNot)
{
    SysHWND hShellWnd = CreateHiddenTopLevelWindow();
    if (hShellWnd == nullptr) {
        // GetLastError still belongs to the failed creation only while no other system call comes
        // in between.
        strWhyNot = "the system made no window: " + win32::ErrorMessage(::GetLastError());
        return nullptr;
    }
    return std::make_unique<CWin32Backend>(hShellWnd);
}
