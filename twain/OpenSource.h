#pragma once
// One data source opened by one application: the TWAIN states 4 (open) to 7 (transferring) and
// the source-side triplets. The manager creates it on MSG_OPENDS and destroys it on MSG_CLOSEDS.
// It is also the source's event sink: events become TWM_SOURCEEVENT messages posted to the
// application's window, which the application hands back with MSG_PROCESSEVENT.
#include "twain/DataSource.h"
#include "twain/TwainContainer.h"

#include <string>

class COpenSource : public IDataSourceEvents {
public:
    COpenSource(IDataSource& source, const TW_IDENTITY& identity, const TW_HOSTBINDING& host);
    ~COpenSource() override;  // disables and closes the device
    COpenSource(const COpenSource&) = delete;
    COpenSource& operator=(const COpenSource&) = delete;

    const TW_IDENTITY& GetIdentity() const { return m_identity; }
    IDataSource& GetSource() { return m_source; }
    int GetState() const { return m_nState; }
    // Where events go from now on. A Windows source learns the window only at MSG_ENABLEDS
    // (TW_USERINTERFACE.hParent); a manager's binding names it at MSG_OPENDSM already.
    void SetEventWindow(TW_UINTPTR hWnd) { m_host.hWnd = hWnd; }

    // A triplet sent to this source (DAT_STATUS excepted, see TakeCondition).
    TW_UINT16 Handle(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    // The condition of the last failed call; reading it clears it, as DAT_STATUS does.
    TW_UINT16 TakeCondition();

    void TransferReady() override;
    void CloseRequest() override;
    CImageBlock AllocateImage(std::size_t nBytes) override;

private:
    TW_UINT16 Fail(TW_UINT16 twCondition);
    TW_UINT16 OnCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap);
    TW_UINT16 OnSettingCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap);
    TW_UINT16 ReturnContainer(const TwainContainer& container, TW_CAPABILITY* pCap);
    TW_UINT16 ReturnText(const std::string& strText, TW_CAPABILITY* pCap);
    TW_UINT16 OnNameCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap);
    TW_UINT16 ReturnTransferCount(TW_CAPABILITY* pCap);
    TW_UINT16 SetTransferCount(TW_CAPABILITY* pCap);
    TW_UINT16 OnUserInterface(TW_UINT16 MSG, TW_USERINTERFACE* pUi);
    TW_UINT16 OnProcessEvent(TW_EVENT* pEvent);
    TW_UINT16 OnPendingTransfers(TW_UINT16 MSG, TW_PENDINGXFERS* pPending);
    TW_UINT16 OnImageInfo(TW_IMAGEINFO* pInfo);
    TW_UINT16 OnImageLayout(TW_UINT16 MSG, TW_IMAGELAYOUT* pLayout);
    TW_UINT16 OnNativeTransfer(TW_HANDLE* phImage);
    void Post(TW_UINT16 twMessage);

    IDataSource& m_source;
    TW_IDENTITY m_identity;
    TW_HOSTBINDING m_host;
    int m_nState = 4;
    TW_INT16 m_nTransferCount = -1;
    TW_UINT16 m_nCondition = TWCC_SUCCESS;
};
