#include "app/ZavoAppMainFrame.h"

LRESULT CZavoAppMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate();
    case WM_DESTROY:
        OnDestroy();
        return CFrameWnd::DefWindowProc(message, wParam, lParam);
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

int CZavoAppMainFrame::OnCreate()
{
    return 0;
}

void CZavoAppMainFrame::OnDestroy() {}
