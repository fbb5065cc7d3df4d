/*
 * Parses a dialog's resource text into a template, shows it through the backend and runs messages
 * until the dialog ends. DoModal loads the template afresh, creates the window and calls
 * OnInitDialog before the backend sees the template, so texts set there are shown. WindowProc
 * turns commands and the close message into OnOK or OnCancel, which by default call EndDialog;
 * that sets the flag the loop watches, and DoModal then destroys the window.
 */
#include "platform/ui/Dialog.h"

#include "platform/ResourceText.h"
#include "platform/Resources.h"
#include "platform/ui/UiBackend.h"

bool DialogTemplate::Load(unsigned nID)
{
    std::string_view bytes;
    std::string strError;
    return FindResourceBytes(RT_DIALOG, nID, bytes) && LoadFromText(bytes, strError);
}

// The template is emptied at the start and again on failure, so neither an earlier load nor a
// half-read text leaves controls behind.
bool DialogTemplate::LoadFromText(std::string_view text, std::string& strError)
{
    *this = DialogTemplate();
    bool bHeader = false;
    int nLine = 0;
    auto fail = [&](const char* why) {
        strError = "line " + std::to_string(nLine) + ": " + why;
        *this = DialogTemplate();
        return false;
    };
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = TrimResourceText(text.substr(0, eol));
        // A last line without a newline is taken whole, and the emptied text then ends the loop.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // Blank and comment lines count too, so the number in an error matches the text as
        // written.
        ++nLine;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string_view keyword = TakeResourceWord(line);
        if (keyword == "dialog") {
            if (bHeader) return fail("second dialog line");
            // "dialog 200 80 About us" gives cx 200, cy 80 and the rest of the line as the title.
            if (!TakeResourceNumber(line, cx) || !TakeResourceNumber(line, cy)) return fail("bad dialog size");
            strTitle = std::string(TrimResourceText(line));
            bHeader = true;
            continue;
        }
        if (!bHeader) return fail("control before the dialog line");
        DialogControl control;
        if (keyword == "static") {
            control.eKind = DialogControl::Kind::Static;
        } else if (keyword == "button") {
            control.eKind = DialogControl::Kind::Button;
        } else if (keyword == "picture") {
            control.eKind = DialogControl::Kind::Picture;
        } else {
            return fail("unknown control kind");
        }
        if (!TakeResourceNumber(line, control.nID) || !TakeResourceNumber(line, control.x) ||
            !TakeResourceNumber(line, control.y) || !TakeResourceNumber(line, control.cx) ||
            !TakeResourceNumber(line, control.cy)) {
            return fail("bad control position");
        }
        std::string_view rest = TrimResourceText(line);
        if (control.eKind == DialogControl::Kind::Picture) {
            int nBitmap = 0;
            if (!TakeResourceNumber(rest, nBitmap) || nBitmap <= 0) return fail("bad bitmap id");
            control.nBitmapId = static_cast<unsigned>(nBitmap);
        } else {
            // The space is part of the mark: "default Close" becomes a default button reading
            // "Close", while "default" alone stays an ordinary label.
            if (control.eKind == DialogControl::Kind::Button && rest.substr(0, 8) == "default ") {
                control.bDefault = true;
                rest = TrimResourceText(rest.substr(8));
            }
            control.strText = std::string(rest);
        }
        controls.push_back(std::move(control));
    }
    if (!bHeader) return fail("no dialog line");
    return true;
}

DialogControl* DialogTemplate::FindControl(int nID)
{
    for (auto& control : controls) {
        // An identifier of -1 never matches, so controls left at that value cannot be reached this
        // way. With duplicates the first one wins. The pointer goes into the vector and does not
        // outlive the next load.
        if (control.nID == nID && nID != -1) {
            return &control;
        }
    }
    return nullptr;
}

int DialogTemplate::GetDefaultButton() const
{
    for (const auto& control : controls) {
        if (control.eKind == DialogControl::Kind::Button && control.bDefault) {
            return control.nID;
        }
    }
    return IDOK;
}

bool RunModalLoop(const bool& bDone)
{
    MSG msg;
    // The flag is looked at only between messages, so a handler that ends the dialog still runs to
    // its end first.
    while (!bDone) {
        if (!GetMessage(msg)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        CWinThread* pThread = CWinThread::GetCurrent();
        // A message taken by PreTranslateMessage is not dispatched; a thread without a CWinThread
        // dispatches directly.
        if (pThread == nullptr || !pThread->PreTranslateMessage(msg)) {
            DispatchMessage(msg);
        }
    }
    return true;
}

int CDialog::DoModal()
{
    if (m_bRunning || !m_template.Load(m_nTemplateID)) {
        return -1;
    }
    m_bEnded = false;
    // This stays the result when WM_QUIT stops the loop before EndDialog was called.
    m_nResult = -1;
    if (!CreateWnd(m_template.strTitle)) {
        return -1;
    }
    OnInitDialog();
    HWND hWnd = GetSafeHwnd();
    // OnInitDialog may already have called EndDialog; the dialog is then never shown and its
    // result is returned at once.
    if (!m_bEnded) {
        if (!GetUiBackend().ShowDialog(hWnd, m_template)) {
            DestroyWindow();
            return -1;
        }
        m_bRunning = true;
        // A WM_QUIT ends the dialog too: the application is ending.
        RunModalLoop(m_bEnded);
        m_bRunning = false;
        GetUiBackend().CloseDialog(hWnd);
    }
    DestroyWindow();
    return m_nResult;
}

void CDialog::EndDialog(int nResult)
{
    // Only records the result and raises the flag: the window lives on until DoModal leaves its
    // loop. A later call before that replaces the result.
    m_nResult = nResult;
    m_bEnded = true;
}

bool CDialog::SetDlgItemText(int nID, const std::string& strText)
{
    DialogControl* pControl = m_template.FindControl(nID);
    if (pControl == nullptr) {
        return false;
    }
    // Changes the template alone; the backend is not told.
    pControl->strText = strText;
    return true;
}

std::string CDialog::GetDlgItemText(int nID)
{
    DialogControl* pControl = m_template.FindControl(nID);
    return pControl != nullptr ? pControl->strText : std::string();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only commands with a zero lParam count as OK or Cancel here; others go on to CWnd.
    if (message == WM_COMMAND && lParam == 0) {
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        default: break;
        }
    }
    if (message == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
