#pragma once
// The program's dialog templates (platform/ui/Dialog.h) as the system's dialogs: the template in the
// system's in-memory form (DLGTEMPLATE and its items), shown modeless while the program's own
// modal loop runs, which hands the dialog its keys (Tab, Enter, Escape).
#include "platform/ui/Dialog.h"
#include "platform/ui/win32/Win32Ui.h"

#include <vector>

// DLGTEMPLATE with DS_SETFONT, then one DLGITEMTEMPLATE per control, each on a DWORD boundary.
// A picture gets an identifier of its own (kFirstPictureId up), since the program's share -1.
constexpr WORD kFirstPictureId = 0x7F00;
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog);

// Shows the dialog for the program's window hDlg on the calling thread: its buttons, Enter,
// Escape and the close box post WM_COMMAND with the button's identifier (IDCANCEL for the last
// two) to hDlg. Null when the system refuses the template.
SysHWND CreateSystemDialog(HWND hDlg, const DialogTemplate& dialog);
// Ends it; on the thread that made it.
void DestroySystemDialog(SysHWND hSysDlg);
