#pragma once
// The user-interface backend without a display: it keeps the tray icon's state, answers
// message boxes with a configured button (by default the box's default button) and writes
// what it showed to standard error, so tests and servers can follow it.
#include "platform/ui/UiBackend.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CHeadlessBackend : public IUiBackend {
public:
    struct ShownBox {
        std::string strText;
        std::string strCaption;
        UINT nType;
        int nAnswer;
    };

    const char* GetName() const override { return "headless"; }
    bool ShellNotifyIcon(UINT nMessage, const NotifyIconData& data) override;
    int MessageBox(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT nType) override;
    ShellVersion GetShellVersion() override;
    // Menus and dialogs are written to standard error; a dialog ends at once with its default
    // button, as a message box does.
    bool TrackPopupMenu(const CMenu& popup, HWND hOwner) override;
    bool ShowDialog(HWND hDlg, const DialogTemplate& dialog) override;

    // Test hooks: what was shown, and the icon as it stands.
    std::vector<ShownBox> GetShownBoxes() const;
    std::optional<NotifyIconData> GetIcon() const;

    // The answer the configured setting gives for a box, or the default button.
    static int ChooseAnswer(UINT nType, const std::string& strSetting);

private:
    mutable std::mutex m_lock;
    std::vector<ShownBox> m_boxes;
    std::optional<NotifyIconData> m_icon;
};
