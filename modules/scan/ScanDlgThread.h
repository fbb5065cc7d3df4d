#pragma once
// The scan dialog's user-interface thread: it creates the hidden scan dialog, pumps its messages
// (the TWAIN source's events among them) until WM_QUIT, then destroys the dialog, which releases
// the TWAIN session. The thread object deletes itself when the thread ends.
#include "modules/scan/ScanImgDlg.h"
#include "platform/Waitable.h"
#include "platform/ui/Window.h"

#include <memory>
#include <mutex>
#include <string>

// Where the module and the dialog thread meet. It outlives both the thread object (which
// deletes itself) and the module's wait for the end, so neither side ever reaches freed memory:
// it holds the dialog once it exists and tells when the thread is over.
class CScanDialogSlot {
public:
    // Thread side: the dialog exists (or could not be made, pDialog null). True when the module
    // asked the thread to end meanwhile.
    bool Publish(std::shared_ptr<CScanImgDlg> pDialog, HWND hWnd);
    // Thread side: the thread has released the dialog and TWAIN and is about to end.
    void SignalEnded();

    // Module side: the dialog, waiting for it at most dwMilliseconds; null when it is not there
    // in time or could not be made.
    std::shared_ptr<CScanImgDlg> WaitForDialog(DWORD dwMilliseconds, HWND& hWnd);
    // Module side: no command will come any more. Returns the dialog's window, when it exists,
    // so the caller can post WM_QUIT; a dialog still being made ends its thread on its own.
    HWND RequestExit();
    bool IsExitRequested() const;
    bool WaitForEnd(DWORD dwMilliseconds);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<CScanImgDlg> m_pDialog;
    HWND m_hWnd = HWND_NONE;
    bool m_bExitRequested = false;
    bool m_bEnded = false;
    CEvent m_evtPublished{true, false};
    CEvent m_evtEnded{true, false};
};

class CScanDlgThread : public CWinThread {
public:
    CScanDlgThread(std::shared_ptr<CScanDialogSlot> pSlot, const std::string& strManagerPath,
                   int nSecondWatchdogMs = kSecondManagerWatchdogMs);

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG& msg) override;

private:
    std::shared_ptr<CScanDialogSlot> m_pSlot;
    std::shared_ptr<CScanImgDlg> m_pDialog;
    std::string m_strManagerPath;
    int m_nSecondWatchdogMs;
};
