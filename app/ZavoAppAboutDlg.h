#pragma once
// The About box: the product picture, the product name and the product version. Every way of
// closing it ends it with IDCANCEL.
#include "platform/ui/Dialog.h"

class CZavoAppAboutDlg : public CDialog {
public:
    static constexpr unsigned IDD = 119;
    static constexpr int IDC_PRODUCT_VERSION = 1000;

    CZavoAppAboutDlg() : CDialog(IDD) { }

    int m_nCloseCode = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};
