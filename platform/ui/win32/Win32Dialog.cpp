/*
 * Turns the program's dialog description into a dialog template in memory and lets the system
 * create a modeless dialog from it. The dialog procedure makes no decisions: it posts button
 * presses and closing to the program's dialog as WM_COMMAND, and the window stays until
 * DestroySystemDialog is called. A state record travels with the window, and is freed together
 * with its bitmaps when the window is destroyed.
 */
#include "platform/ui/win32/Win32Dialog.h"

#include "platform/ui/win32/Win32Images.h"

#include <string>

namespace {

// Low word first, as the template is read in memory: 0x12345678 becomes 0x5678, 0x1234.
void PushDword(std::vector<WORD>& out, DWORD v)
{
    out.push_back(static_cast<WORD>(v & 0xFFFF));
    out.push_back(static_cast<WORD>(v >> 16));
}

// The closing zero is always written, so an empty text still takes one word.
void PushText(std::vector<WORD>& out, const std::string& strText)
{
    for (wchar_t c : win32::Wide(strText)) {
        out.push_back(static_cast<WORD>(c));
    }
    out.push_back(0);
}

void PushRect(std::vector<WORD>& out, int x, int y, int cx, int cy)
{
    for (int v : {x, y, cx, cy}) {
        // Coordinates are signed 16-bit values: -1 is stored as 0xFFFF.
        out.push_back(static_cast<WORD>(static_cast<short>(v)));
    }
}

// The system's predefined classes, by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

// Made by CreateSystemDialog and owned by the window once it exists; WM_NCDESTROY deletes it.
struct DialogState {
    HWND hDlg;
    std::vector<std::pair<WORD, unsigned>> pictures;  // control, bitmap resource
    std::vector<HBITMAP> bitmaps;
    int nDefault;
};

INT_PTR CALLBACK DialogProcedure(SysHWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored it, and some messages arrive before that one, hence the
    // null tests below.
    auto* pState = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(h, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        pState = reinterpret_cast<DialogState*>(lParam);
        ::SetWindowLongPtrW(h, DWLP_USER, lParam);
        for (const auto& [nControl, nBitmap] : pState->pictures) {
            // A picture whose bitmap cannot be made is left empty, and the dialog still opens.
            if (HBITMAP hBitmap = CreateBitmapFromResource(nBitmap)) {
                pState->bitmaps.push_back(hBitmap);
                ::SendDlgItemMessageW(h, nControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap));
            }
        }
        if (SysHWND hDefault = ::GetDlgItem(h, pState->nDefault)) {
            ::SetFocus(hDefault);
            return FALSE;  // the focus is set
        }
        // TRUE lets the system give the focus to the first control that can take it.
        return TRUE;
    }
    case WM_COMMAND:
        // A button (or Enter, Escape): the program's dialog decides what it means.
        if (pState != nullptr && (HIWORD(wParam) == BN_CLICKED || lParam == 0)) {
            // Posted, so this procedure has returned before the program reacts, perhaps by
            // destroying this dialog.
            PostMessage(pState->hDlg, WM_COMMAND, MAKEWPARAM(LOWORD(wParam), 0), 0);
        }
        return TRUE;
    case WM_CLOSE:
        if (pState != nullptr) {
            // The close box counts as Cancel; the window itself is not destroyed here.
            PostMessage(pState->hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        }
        return TRUE;
    // The last message a window gets. Its controls are gone by now, so nothing draws with the
    // bitmaps any more; the static controls do not free them.
    case WM_NCDESTROY:
        if (pState != nullptr) {
            for (HBITMAP hBitmap : pState->bitmaps) {
                ::DeleteObject(hBitmap);
            }
            delete pState;
            ::SetWindowLongPtrW(h, DWLP_USER, 0);
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog)
{
    std::vector<WORD> out;
    // DS_SETFONT announces the point size and font name written after the title, so they must stay
    // or go together. WS_VISIBLE is left out: the dialog is shown once it is complete.
    PushDword(out, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT);
    PushDword(out, 0);
    out.push_back(static_cast<WORD>(dialog.controls.size()));
    PushRect(out, 0, 0, dialog.cx, dialog.cy);
    out.push_back(0);  // no menu
    out.push_back(0);  // the dialog class
    PushText(out, dialog.strTitle);
    out.push_back(8);
    PushText(out, "MS Shell Dlg");
    WORD nPicture = kFirstPictureId;
    for (const DialogControl& control : dialog.controls) {
        // Each control must start on a DWORD boundary, an even count of words: after 27 words one
        // zero is added and the control starts at 28.
        if (out.size() % 2 != 0) {
            out.push_back(0);
        }
        DWORD dwStyle = WS_CHILD | WS_VISIBLE;
        WORD nClass = kStaticClass;
        WORD nID = static_cast<WORD>(control.nID);
        std::string strText = control.strText;
        switch (control.eKind) {
        case DialogControl::Kind::Button:
            dwStyle |= WS_TABSTOP | (control.bDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            nClass = kButtonClass;
            break;
        case DialogControl::Kind::Picture:
            dwStyle |= SS_BITMAP | SS_REALSIZECONTROL;
            // Pictures are numbered in order from kFirstPictureId. CreateSystemDialog counts the
            // same way to match bitmaps to controls, so both loops must change together.
            nID = nPicture++;
            strText.clear();
            break;
        // SS_NOPREFIX shows an ampersand as it is, not as an underline for the next letter.
        case DialogControl::Kind::Static: dwStyle |= SS_LEFT | SS_NOPREFIX; break;
        }
        PushDword(out, dwStyle);
        PushDword(out, 0);
        PushRect(out, control.x, control.y, control.cx, control.cy);
        out.push_back(nID);
        // Says that the next word is the number of a predefined class and not the start of a class
        // name.
        out.push_back(0xFFFF);
        out.push_back(nClass);
        PushText(out, strText);
        out.push_back(0);  // no creation data
    }
    return out;
}

SysHWND CreateSystemDialog(HWND hDlg, const DialogTemplate& dialog)
{
    // Needed only until the creation call returns; the system does not keep the template.
    const std::vector<WORD> bytes = BuildDialogTemplate(dialog);
    // Passed through lParam to WM_INITDIALOG, which ties it to the window.
    auto* pState = new DialogState{hDlg, {}, {}, dialog.GetDefaultButton()};
    WORD nPicture = kFirstPictureId;
    for (const DialogControl& control : dialog.controls) {
        if (control.eKind == DialogControl::Kind::Picture) {
            pState->pictures.emplace_back(nPicture++, control.nBitmapId);
        }
    }
    SysHWND h =
        ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                     nullptr, DialogProcedure, reinterpret_cast<LPARAM>(pState));
    if (h == nullptr) {
        delete pState;  // WM_INITDIALOG never came
        return nullptr;
    }
    ::ShowWindow(h, SW_SHOW);
    ::SetForegroundWindow(h);
    win32::AddDialogWindow(h);
    return h;
}

void DestroySystemDialog(SysHWND hSysDlg)
{
    // Taken off the list while the handle is still valid; destroying the window then frees its
    // state through WM_NCDESTROY. Call it on the thread that created the dialog.
    win32::RemoveDialogWindow(hSysDlg);
    ::DestroyWindow(hSysDlg);
}
