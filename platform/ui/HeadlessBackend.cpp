/*
 * Stands in for a desktop: it writes what would be shown to stderr and answers for the user. The
 * tray icon and the list of message boxes are kept under one lock, and the getters return copies,
 * so callers can look at them while other threads go on. Dialogs are answered through the message
 * queue, message boxes directly.
 */
#include "platform/ui/HeadlessBackend.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

bool CHeadlessBackend::ShellNotifyIcon(UINT nMessage, const NotifyIconData& data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    switch (nMessage) {
    case NIM_ADD:
        // The icon's presence is the state: a second add fails, and so do the other requests while
        // there is none.
        if (m_icon) {
            return false;
        }
        m_icon = data;
        std::fprintf(stderr, "zavo[headless]: tray icon added: %s\n", data.szTip.c_str());
        return true;
    case NIM_MODIFY:
        if (!m_icon) {
            return false;
        }
        // Replaces the whole record, including a version set earlier by NIM_SETVERSION.
        m_icon = data;
        return true;
    case NIM_DELETE:
        if (!m_icon) {
            return false;
        }
        m_icon.reset();
        std::fprintf(stderr, "zavo[headless]: tray icon removed\n");
        return true;
    case NIM_SETVERSION:
        if (!m_icon) {
            return false;
        }
        m_icon->uVersion = data.uVersion;
        return true;
    default: return false;
    }
}

int CHeadlessBackend::ChooseAnswer(UINT nType, const std::string& strSetting)
{
    // The low four bits hold the button set and the default-button flag lies above them: MB_YESNO
    // with MB_DEFBUTTON2 is 0x104, which masks to 4.
    const bool bYesNo = (nType & 0xF) == MB_YESNO;
    if (bYesNo) {
        if (strcasecmp(strSetting.c_str(), "yes") == 0) return IDYES;
        if (strcasecmp(strSetting.c_str(), "no") == 0) return IDNO;
        // An unset or unknown setting falls back to the box's own default button.
        return (nType & MB_DEFBUTTON2) ? IDNO : IDYES;
    }
    return IDOK;
}

int CHeadlessBackend::MessageBox(HWND, const std::string& strText, const std::string& strCaption, UINT nType)
{
    const char* setting = std::getenv("ZAVO_MESSAGEBOX_ANSWER");
    int nAnswer = ChooseAnswer(nType, setting != nullptr ? setting : "");
    std::fprintf(stderr, "zavo[headless]: message box \"%s\": %s -> %d\n", strCaption.c_str(), strText.c_str(),
                 nAnswer);
    // Taken only for the list; choosing and printing the answer touch no shared state.
    std::lock_guard<std::mutex> guard(m_lock);
    m_boxes.push_back({strText, strCaption, nType, nAnswer});
    return nAnswer;
}

ShellVersion CHeadlessBackend::GetShellVersion()
{
    // A current shell: full notification-area records.
    return ShellVersion{true, 6, 1, 7601};
}

std::vector<CHeadlessBackend::ShownBox> CHeadlessBackend::GetShownBoxes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_boxes;
}

std::optional<NotifyIconData> CHeadlessBackend::GetIcon() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_icon;
}

bool CHeadlessBackend::TrackPopupMenu(const CMenu& popup, HWND)
{
    std::string strItems;
    for (const auto& item : popup.GetItems()) {
        strItems += strItems.empty() ? "" : " | ";
        // Gives a line such as "Open (default) | - | Exit".
        strItems += item.bSeparator ? std::string("-") : item.strText + (item.bDefault ? " (default)" : "");
    }
    std::fprintf(stderr, "zavo[headless]: menu: %s\n", strItems.c_str());
    return true;
}

bool CHeadlessBackend::ShowDialog(HWND hDlg, const DialogTemplate& dialog)
{
    std::string strTexts;
    for (const auto& control : dialog.controls) {
        if (!control.strText.empty()) {
            strTexts += strTexts.empty() ? "" : " | ";
            strTexts += control.strText;
        }
    }
    std::fprintf(stderr, "zavo[headless]: dialog \"%s\": %s\n", dialog.strTitle.c_str(), strTexts.c_str());
    // The command waits in the queue until DoModal's loop takes it, so the dialog presses its own
    // default button. With none marked, IDOK is posted and WindowProc calls OnOK. The zero lParam
    // is what WindowProc requires. If posting fails, DoModal returns -1 instead of waiting for an
    // answer that cannot come.
    return PostMessage(hDlg, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(dialog.GetDefaultButton()), 0), 0);
}

std::unique_ptr<IUiBackend> CreateHeadlessBackend()
{
    return std::make_unique<CHeadlessBackend>();
}
