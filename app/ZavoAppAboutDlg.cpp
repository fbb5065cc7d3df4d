#include "app/ZavoAppAboutDlg.h"

#include "platform/AppVersionInfo.h"

BOOL CZavoAppAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_PRODUCT_VERSION, CAppVersionInfo().GetProductVersion());
    m_nCloseCode = 0;
    return TRUE;
}

void CZavoAppAboutDlg::OnOK()
{
    m_nCloseCode = IDCANCEL;
    EndDialog(IDCANCEL);
}

void CZavoAppAboutDlg::OnCancel()
{
    // Escape and the close box take the OK path, so the close code is the same either way.
    PostMessage(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, 1), 0);
}
