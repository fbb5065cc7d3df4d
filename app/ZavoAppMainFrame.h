#pragma once
// The application's main window: a frame that is created hidden and never shown. Closing it
// ends the application.
#include "platform/Window.h"

class CZavoAppMainFrame : public CFrameWnd {
public:
    CZavoAppMainFrame() = default;
    ~CZavoAppMainFrame() override = default;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual int OnCreate();
    virtual void OnDestroy();
};
