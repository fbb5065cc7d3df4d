#pragma once
// Dialogs built from the program's dialog resources and shown through the user-interface
// backend. A dialog resource is a small text of our own:
//   dialog WIDTH HEIGHT TITLE
//   static|button|picture ID X Y WIDTH HEIGHT TEXT
// in dialog units; a button's text may start with "default", a picture's text is its bitmap id.
#include "platform/ui/Window.h"

#include <string>
#include <string_view>
#include <vector>

struct DialogControl {
    enum class Kind { Static, Button, Picture };
    Kind eKind = Kind::Static;
    int nID = -1;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string strText;
    unsigned nBitmapId = 0;
    bool bDefault = false;
};

struct DialogTemplate {
    std::string strTitle;
    int cx = 0, cy = 0;
    std::vector<DialogControl> controls;

    bool Load(unsigned nID);
    bool LoadFromText(std::string_view text, std::string& strError);
    DialogControl* FindControl(int nID);
    // The default button's identifier (IDOK when none is marked).
    int GetDefaultButton() const;
};

// Runs the calling thread's messages (and, through the wait hook, the desktop toolkit's events)
// until bDone is true. False when WM_QUIT arrived first; it is posted again for the outer loop.
bool RunModalLoop(const bool& bDone);

class CDialog : public CWnd {
public:
    explicit CDialog(unsigned nTemplateID) : m_nTemplateID(nTemplateID) { }

    // Shows the dialog and returns once it has ended: EndDialog's result, or -1 when the
    // template is missing or the window cannot be shown.
    int DoModal();
    void EndDialog(int nResult);
    bool IsModalRunning() const { return m_bRunning; }

    // Texts of controls; set before the dialog is shown (in OnInitDialog).
    bool SetDlgItemText(int nID, const std::string& strText);
    std::string GetDlgItemText(int nID);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

private:
    unsigned m_nTemplateID;
    DialogTemplate m_template;
    bool m_bRunning = false;
    bool m_bEnded = false;
    int m_nResult = -1;
};
