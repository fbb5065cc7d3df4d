#include "app/ZavoAppAboutDlg.h"

#include "platform/AppVersionInfo.h"
#include "platform/ui/HeadlessBackend.h"

#include <gtest/gtest.h>

namespace {

// Headless, the box ends at once with its default button (OK), which closes with IDCANCEL.
TEST(AboutBox, ShowsTheProductVersionAndClosesWithResult2)
{
    CZavoAppAboutDlg dlg;
    EXPECT_EQ(dlg.DoModal(), static_cast<int>(IDCANCEL));
    EXPECT_EQ(dlg.m_nCloseCode, 2);
    EXPECT_EQ(dlg.GetDlgItemText(CZavoAppAboutDlg::IDC_PRODUCT_VERSION), CAppVersionInfo().GetProductVersion());
    EXPECT_EQ(dlg.GetDlgItemText(CZavoAppAboutDlg::IDC_PRODUCT_VERSION), "1.0");
    EXPECT_EQ(dlg.GetSafeHwnd(), HWND_NONE);
}

// Escape and the close box take the OK path: the same result and close code.
class CancelledAboutDlg : public CZavoAppAboutDlg {
protected:
    BOOL OnInitDialog() override
    {
        BOOL b = CZavoAppAboutDlg::OnInitDialog();
        // Arrives before the headless backend's OK.
        SendMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        return b;
    }
};

TEST(AboutBox, CancelEndsThroughOkWithTheSameResult)
{
    CancelledAboutDlg dlg;
    EXPECT_EQ(dlg.DoModal(), static_cast<int>(IDCANCEL));
    EXPECT_EQ(dlg.m_nCloseCode, 2);
}

}  // namespace
