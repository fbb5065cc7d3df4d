#include "modules/scan/ScanDlgThread.h"

bool CScanDialogSlot::Publish(std::shared_ptr<CScanImgDlg> pDialog, HWND hWnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pDialog = std::move(pDialog);
    m_hWnd = m_pDialog ? hWnd : HWND_NONE;
    m_evtPublished.SetEvent();
    return m_bExitRequested;
}

void CScanDialogSlot::SignalEnded()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hWnd = HWND_NONE;
        m_bEnded = true;
    }
    m_evtEnded.SetEvent();
}

std::shared_ptr<CScanImgDlg> CScanDialogSlot::WaitForDialog(DWORD dwMilliseconds, HWND& hWnd)
{
    hWnd = HWND_NONE;
    WaitForSingleObject(m_evtPublished, dwMilliseconds);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hWnd == HWND_NONE) {
        return nullptr;
    }
    hWnd = m_hWnd;
    return m_pDialog;
}

HWND CScanDialogSlot::RequestExit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bExitRequested = true;
    return m_hWnd;
}

bool CScanDialogSlot::IsExitRequested() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bExitRequested;
}

bool CScanDialogSlot::WaitForEnd(DWORD dwMilliseconds)
{
    WaitForSingleObject(m_evtEnded, dwMilliseconds);
    // Read under the lock the thread wrote it under, so everything the thread did before it
    // ended (releasing TWAIN) is visible to the caller.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bEnded;
}

CScanDlgThread::CScanDlgThread(std::shared_ptr<CScanDialogSlot> pSlot, const std::string& strManagerPath,
                               int nSecondWatchdogMs)
    : m_pSlot(std::move(pSlot)), m_strManagerPath(strManagerPath), m_nSecondWatchdogMs(nSecondWatchdogMs)
{
    m_bAutoDelete = true;
}

BOOL CScanDlgThread::InitInstance()
{
    m_pDialog = std::make_shared<CScanImgDlg>(m_strManagerPath, m_nSecondWatchdogMs);
    if (!m_pDialog->Create()) {
        m_pDialog.reset();
        m_pSlot->Publish(nullptr, HWND_NONE);
        return FALSE;
    }
    m_pMainWnd = m_pDialog.get();
    m_pDialog->ShowWindow(SW_HIDE);
    m_pDialog->UpdateWindow();
    // The module may have been unloaded while the dialog was being made (its message box can
    // hold the start-up): then there is nobody to post WM_QUIT, and the thread ends by itself.
    return m_pSlot->Publish(m_pDialog, m_pDialog->GetSafeHwnd()) ? FALSE : TRUE;
}

int CScanDlgThread::ExitInstance()
{
    if (m_pDialog) {
        // WM_DESTROY at once: the TWAIN session is released and the completion event signalled.
        m_pDialog->DestroyWindow();
        m_pMainWnd = nullptr;
        m_pDialog.reset();
    }
    m_pSlot->SignalEnded();
    return CWinThread::ExitInstance();
}

BOOL CScanDlgThread::PreTranslateMessage(MSG& msg)
{
    // The dialog sees every message of its thread first (its TWAIN source's events among them).
    if (m_pDialog && m_pDialog->PreTranslateMessage(msg)) {
        return TRUE;
    }
    return CWinThread::PreTranslateMessage(msg);
}
