#pragma once
// The application side of a TWAIN conversation: loads the data source manager, presents the
// application's identity, lists the sources, opens the default one, negotiates the number of
// images, enables it without its user interface, offers it the window messages it needs and
// moves each image over by native transfer. The hand-over of an image is left to a derived
// class. Every call happens on the thread that pumps the parent window's messages.
#include "modules/scan/TwainHost.h"
#include "platform/DynamicLibrary.h"
#include "platform/GlobalMemory.h"
#include "platform/ui/Window.h"
#include "twain/TwainContainer.h"
#include "twain/TwainTypes.h"

#include <functional>
#include <string>
#include <vector>

class CTwain_32 {
public:
    // Given a window, the manager is loaded at once with it.
    explicit CTwain_32(HWND hWnd = HWND_NONE);
    virtual ~CTwain_32();
    CTwain_32(const CTwain_32&) = delete;
    CTwain_32& operator=(const CTwain_32&) = delete;

    virtual void FillAppIdentity();
    virtual bool UserSelectSource();
    virtual bool OpenDataSource(const TW_IDENTITY* pIdentity);
    // 0: transfer this image, 1: skip it, 2: cancel every pending transfer.
    virtual int ChooseTransferAction(const TW_IMAGEINFO& info);
    virtual bool DisableDataSource();
    virtual bool MayCloseSource();
    // Each natively transferred image: a handle to a packed DIB, used before the return (the
    // session frees it afterwards), with the image information read before the transfer.
    virtual void OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info) = 0;
    // The acquisition is over: every pending transfer has ended (with or without images) or the
    // source asked to be closed. The source is closed by then, so a new acquisition can start.
    virtual void OnAcquisitionEnded() { }

    // Where the manager library is loaded from; empty means this system's own choice
    // (CTwainHost::ManagerCandidates).
    void SetManagerPath(const std::string& strPath) { m_strManagerPath = strPath; }
    // The library loaded, or (before a load succeeded) the ones that are tried.
    std::string GetManagerPath() const;
    // Why the last LoadManager could not load the library (empty when it could).
    const std::string& GetLoadError() const { return m_strLoadError; }

    bool LoadManager(HWND hWnd);
    void UnloadManager();
    bool IsManagerLoaded() const { return m_hDsmLibrary != nullptr && m_pfnDsmEntry != nullptr; }
    bool IsManagerOpen() const { return IsManagerLoaded() && m_bManagerOpen; }
    bool IsSourceOpen() const { return IsManagerOpen() && m_bSourceOpen; }
    bool IsSourceEnabled() const { return m_bSourceEnabled; }
    // Appends the product name of every source, in the manager's order.
    void ListSourceNames(std::vector<std::string>& list);
    // Asks for nCount pages (-1: as many as the source has) and takes no more than that,
    // whatever the source reports pending: the rest are reset and stay in the feeder.
    bool AcquireImages(int nCount);
    // Offers the message to the enabled source; always false, so the caller goes on with it.
    bool HandleWindowMessage(const MSG& msg);
    // Offers a message in the source's form (TW_EVENT.pEvent) to the enabled source and acts on
    // the event it gives; true when the message was the source's own.
    bool OfferToSource(TW_MEMREF pMessage);

    // Opens the source of that product name (empty: the default source); false when there is
    // none (the status's condition is TWCC_NODS then) or it does not open.
    bool OpenSourceByName(const std::string& strProductName);
    // MSG_GET, MSG_GETCURRENT or MSG_GETDEFAULT of a capability of the open source.
    bool GetCapability(TW_UINT16 nCapability, TW_UINT16 nMessage, TwainContainer& container);
    // MSG_SET of a one value.
    bool SetCapability(TW_UINT16 nCapability, TW_UINT16 nItemType, TW_UINT32 nItem);
    // The area the open source scans (DAT_IMAGELAYOUT).
    bool GetImageLayout(TW_IMAGELAYOUT& layout);
    // Sets the area the open source scans (DAT_IMAGELAYOUT MSG_SET).
    bool SetImageLayout(const TW_IMAGELAYOUT& layout);
    // A capability whose current value is a string (TWTY_STR255); false when the source has none.
    bool GetTextCapability(TW_UINT16 nCapability, std::string& strText);
    // The condition of the transfer that ended the last acquisition by failing (TWCC_SUCCESS
    // when none failed): a jammed feeder is TWCC_PAPERJAM.
    TW_UINT16 GetTransferFailure() const { return m_nTransferFailure; }

    TW_UINT16 GetLastReturnCode() const { return m_nLastReturnCode; }
    const TW_STATUS& GetLastStatus() const { return m_lastStatus; }
    const TW_IDENTITY& GetAppIdentity() const { return m_appIdentity; }
    const TW_IDENTITY& GetSourceIdentity() const { return m_srcIdentity; }
    // The product name of the source opened last (empty before any).
    std::string SourceName() const;
    int GetTransferCount() const { return m_nTransferCount; }

protected:
    bool CallManager(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                     TW_MEMREF pData);
    void UseDefaultSource();
    bool SetOneValueCapability(TW_UINT16 nCapability, int nValue, bool bSigned);
    bool GetCapabilityValue(TW_UINT16 nCapability, TW_UINT32& nValue);
    // Asks for a capability and hands its locked container (type, bytes, size) to read.
    bool ReadCapability(TW_UINT16 nCapability, TW_UINT16 nMessage,
                        const std::function<bool(TW_UINT16, const void*, std::size_t)>& read);
    bool SetTransferCount(int nCount);
    bool EnableDataSource(bool bShowUI);
    void HandleSourceEvent(const TW_EVENT& event);
    void TransferImages();
    bool ReadImageInfo(TW_IMAGEINFO& info);
    bool TransferOneImage(const TW_IMAGEINFO& info);
    bool FinishTransfer();
    void ResetTransfers();
    bool CloseDataSource();
    void CloseManager();

    HMODULE m_hDsmLibrary = nullptr;
    DSMENTRYPROC m_pfnDsmEntry = nullptr;
    TW_IDENTITY m_appIdentity{};
    TW_IDENTITY m_srcIdentity{};
    TW_STATUS m_lastStatus{};
    TW_UINT16 m_nLastReturnCode = TWRC_SUCCESS;
    HWND m_hWndParent = HWND_NONE;
    bool m_bHaveSource = false;
    bool m_bManagerOpen = false;
    bool m_bSourceOpen = false;
    bool m_bSourceEnabled = false;
    bool m_bModalUI = true;
    int m_nTransferCount = -1;
    int m_nPagesWanted = -1;  // pages this acquisition still takes (-1: no limit)
    TW_UINT16 m_nTransferFailure = TWCC_SUCCESS;

private:
    // This system's side: DAT_PARENT's data, the events' window, the messages for the source.
    CTwainHost m_host;
    std::string m_strManagerPath;
    std::string m_strLoadedPath;
    std::string m_strLoadError;
};
