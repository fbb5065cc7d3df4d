/*
 * Drives one TWAIN source through a manager library loaded at run time. The state climbs from
 * manager loaded to manager open, source open and source enabled, and is taken down in the reverse
 * order. Requests to the manager go through CallManager, which keeps the return code and status
 * that later steps read. AcquireImages only starts a scan: the pages arrive later, when the host
 * hands window messages to OfferToSource and the source answers that a transfer is ready.
 * TransferImages then fetches the pages in one loop, closes the source and reports the end.
 */
#include "modules/scan/Twain32.h"

#include "twain/TwainIdentity.h"

#include <cstring>

// With HWND_NONE nothing is loaded until LoadManager is called. The result of a load made here is
// not returned, so the caller has to ask IsManagerLoaded.
CTwain_32::CTwain_32(HWND hWnd)
{
    if (hWnd != HWND_NONE) {
        LoadManager(hWnd);
    }
}

CTwain_32::~CTwain_32()
{
    UnloadManager();
}

// Once a manager is loaded this is its path. Before that it is all the candidates joined with " or
// ", which suits a message about a manager that was not found.
std::string CTwain_32::GetManagerPath() const
{
    if (!m_strLoadedPath.empty()) {
        return m_strLoadedPath;
    }
    std::string strPaths;
    for (const std::string& strPath : CTwainHost::ManagerCandidates(m_strManagerPath)) {
        strPaths += (strPaths.empty() ? "" : " or ") + strPath;
    }
    return strPaths;
}

void CTwain_32::FillAppIdentity()
{
    FillTwainIdentity(m_appIdentity, {3, 5, "3.5", 10, "Ledgro", "Generic", "Zavo Twain Test"});
}

// True only for TWRC_SUCCESS. Codes such as TWRC_XFERDONE, TWRC_CHECKSTATUS and TWRC_DSEVENT come
// back as false without being failures, so callers that expect them must read m_nLastReturnCode.
bool CTwain_32::CallManager(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                            TW_MEMREF pData)
{
    if (!IsManagerLoaded()) {
        m_nLastReturnCode = TWRC_FAILURE;
        return false;
    }
    m_nLastReturnCode = m_pfnDsmEntry(pOrigin, pDest, DG, DAT, MSG, pData);
    if (m_nLastReturnCode != TWRC_SUCCESS) {
        // Called directly, not through CallManager, so that m_nLastReturnCode still holds the code
        // of the request that did not succeed. The next such request overwrites m_lastStatus.
        m_pfnDsmEntry(pOrigin, pDest, DG_CONTROL, DAT_STATUS, MSG_GET, &m_lastStatus);
    }
    return m_nLastReturnCode == TWRC_SUCCESS;
}

// True means that a library with the entry point is loaded, not that the manager opened: that is
// told by m_bManagerOpen. When one is already loaded the call changes nothing, whatever window is
// given.
bool CTwain_32::LoadManager(HWND hWnd)
{
    if (IsManagerLoaded()) {
        return true;
    }
    std::memset(&m_appIdentity, 0, sizeof(m_appIdentity));
    if (hWnd == HWND_NONE || CWnd::FromHandle(hWnd) == nullptr) {
        return false;
    }
    m_hWndParent = hWnd;

    m_strLoadError.clear();
    // The first candidate that both loads and has the entry point wins. Each failed one adds its
    // reason to m_strLoadError, parted by "; ", and a later success clears them all.
    for (const std::string& strPath : CTwainHost::ManagerCandidates(m_strManagerPath)) {
        m_hDsmLibrary = LoadLibrary(strPath);
        if (m_hDsmLibrary == nullptr) {
            m_strLoadError += (m_strLoadError.empty() ? "" : "; ") + GetLibraryError();
            continue;
        }
        m_pfnDsmEntry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_hDsmLibrary, DSM_ENTRY_NAME));
        if (m_pfnDsmEntry == nullptr) {
            m_strLoadError += (m_strLoadError.empty() ? "" : "; ") + strPath + ": no entry point " + DSM_ENTRY_NAME;
            FreeLibrary(m_hDsmLibrary);
            m_hDsmLibrary = nullptr;
            continue;
        }
        m_strLoadedPath = strPath;
        m_strLoadError.clear();
        break;
    }
    if (!IsManagerLoaded()) {
        return false;
    }

    // The identity was zeroed above and must be filled before MSG_OPENDSM, because it is the
    // origin of that call and of the ones that follow.
    FillAppIdentity();
    // The host is attached first since opening the manager needs its parent data. Without a host
    // the library stays loaded but the manager is not opened.
    if (m_host.Attach(m_hWndParent, [this](TW_MEMREF pMessage) { return OfferToSource(pMessage); })) {
        m_bManagerOpen =
            CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, m_host.GetParentData());
    }
    return true;
}

void CTwain_32::UnloadManager()
{
    if (!IsManagerLoaded()) {
        return;
    }
    // The order matters: closing the manager still needs the host's parent data and the library's
    // code, so the host is detached and the library freed only afterwards.
    CloseManager();
    m_host.Detach();
    FreeLibrary(m_hDsmLibrary);
    m_hDsmLibrary = nullptr;
    m_pfnDsmEntry = nullptr;
    m_strLoadedPath.clear();
    // The identities belonged to that manager; a later load starts afresh.
    m_bManagerOpen = false;
    m_bSourceOpen = false;
    m_bSourceEnabled = false;
    m_bHaveSource = false;
}

void CTwain_32::CloseManager()
{
    if (!IsManagerOpen()) {
        return;
    }
    CloseDataSource();
    CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, m_host.GetParentData());
    m_bManagerOpen = false;
}

// The source is disabled before it is closed, and counts as closed even when the manager refuses
// MSG_CLOSEDS. The return value alone tells of that refusal.
bool CTwain_32::CloseDataSource()
{
    if (!IsSourceOpen()) {
        return false;
    }
    DisableDataSource();
    bool bClosed = CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_srcIdentity);
    m_bSourceOpen = false;
    return bClosed;
}

bool CTwain_32::DisableDataSource()
{
    if (!m_bSourceEnabled) {
        return false;
    }
    TW_USERINTERFACE ui{};
    if (!CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui)) {
        return false;
    }
    m_bSourceEnabled = false;
    return true;
}

void CTwain_32::UseDefaultSource()
{
    m_bHaveSource = CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &m_srcIdentity);
}

bool CTwain_32::UserSelectSource()
{
    std::memset(&m_srcIdentity, 0, sizeof(m_srcIdentity));
    if (!m_bHaveSource) {
        UseDefaultSource();
    }
    if (CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &m_srcIdentity)) {
        m_bHaveSource = true;
    }
    return m_bHaveSource;
}

// With a null identity the source already chosen is opened, or the manager's default when there is
// none.
bool CTwain_32::OpenDataSource(const TW_IDENTITY* pIdentity)
{
    if (pIdentity != nullptr) {
        std::memcpy(&m_srcIdentity, pIdentity, sizeof(m_srcIdentity));
    }
    if (IsManagerOpen()) {
        if (!m_bHaveSource) {
            UseDefaultSource();
        }
        m_bSourceOpen = CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_srcIdentity);
    }
    return IsSourceOpen();
}

int CTwain_32::ChooseTransferAction(const TW_IMAGEINFO&)
{
    return 0;
}

bool CTwain_32::MayCloseSource()
{
    return true;
}

bool CTwain_32::SetOneValueCapability(TW_UINT16 nCapability, int nValue, bool bSigned)
{
    // The mask keeps the 16 bits of the item and drops the sign extension: -1 becomes 0x0000FFFF,
    // not 0xFFFFFFFF.
    return SetCapability(nCapability, bSigned ? TWTY_INT16 : TWTY_UINT16, static_cast<TW_UINT32>(nValue) & 0xFFFFu);
}

bool CTwain_32::GetCapabilityValue(TW_UINT16 nCapability, TW_UINT32& nValue)
{
    if (!IsSourceOpen()) {
        return false;
    }
    TW_CAPABILITY cap{};
    cap.Cap = nCapability;
    cap.ConType = TWON_DONTCARE16;
    cap.hContainer = nullptr;
    if (!CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap)) {
        return false;
    }
    auto hContainer = static_cast<HGLOBAL>(cap.hContainer);
    const auto* pValue = static_cast<const TW_ONEVALUE*>(GlobalLock(hContainer));
    if (pValue == nullptr) {
        GlobalFree(hContainer);
        return false;
    }
    nValue = pValue->Item;
    GlobalUnlock(hContainer);
    GlobalFree(hContainer);
    return true;
}

bool CTwain_32::SetTransferCount(int nCount)
{
    if (SetOneValueCapability(CAP_XFERCOUNT, nCount, true)) {
        m_nTransferCount = static_cast<TW_INT16>(nCount);
        return true;
    }
    TW_UINT32 nValue = 0;
    // TWRC_CHECKSTATUS says the source took another value than the one asked for. That value is
    // read back and set in turn, so m_nTransferCount holds what the source really uses. The return
    // code is tested first because GetCapabilityValue overwrites it.
    if (m_nLastReturnCode == TWRC_CHECKSTATUS && GetCapabilityValue(CAP_XFERCOUNT, nValue) &&
        SetOneValueCapability(CAP_XFERCOUNT, static_cast<int>(nValue), false)) {
        m_nTransferCount = static_cast<TW_INT16>(nValue);
        return true;
    }
    return false;
}

bool CTwain_32::EnableDataSource(bool bShowUI)
{
    if (!IsSourceOpen() || m_bSourceEnabled) {
        return false;
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = bShowUI ? 1 : 0;
    ui.ModalUI = 0;
    ui.hParent = m_host.GetEventWindow();
    if (CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui)) {
        m_bSourceEnabled = true;
        m_bModalUI = ui.ModalUI != 0;
    } else {
        m_bSourceEnabled = false;
        m_bModalUI = true;
    }
    return m_bSourceEnabled;
}

// True means only that the source is enabled. The pages come later, through OfferToSource, so the
// caller must keep window messages flowing.
bool CTwain_32::AcquireImages(int nCount)
{
    m_nTransferFailure = TWCC_SUCCESS;
    // The pages still to come, counted down by TransferOneImage. Zero or a negative count becomes
    // -1, which is never counted down and never equals 0, so FinishTransfer sets no limit of its
    // own.
    m_nPagesWanted = nCount > 0 ? nCount : -1;
    if (!IsSourceOpen() && !OpenDataSource(nullptr)) {
        return false;
    }
    if (!SetTransferCount(nCount)) {
        return false;
    }
    return EnableDataSource(false);
}

bool CTwain_32::HandleWindowMessage(const MSG& msg)
{
    if (m_bSourceEnabled) {
        m_host.OfferMessage(msg);
    }
    return false;
}

bool CTwain_32::OfferToSource(TW_MEMREF pMessage)
{
    if (!m_bSourceEnabled) {
        return false;
    }
    TW_EVENT event{};
    event.pEvent = pMessage;
    // Preset so that HandleSourceEvent does nothing when the source leaves the message unset.
    event.TWMessage = MSG_NULL;
    CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // Saved before the event is handled: a transfer makes many more manager calls, each of which
    // replaces m_nLastReturnCode.
    const TW_UINT16 nReturn = m_nLastReturnCode;
    if (nReturn != TWRC_NOTDSEVENT) {
        HandleSourceEvent(event);
    }
    return nReturn == TWRC_DSEVENT;
}

void CTwain_32::HandleSourceEvent(const TW_EVENT& event)
{
    switch (event.TWMessage) {
    // The whole transfer loop runs inside the handling of this one message, and the source has
    // been told to close by the time it returns.
    case MSG_XFERREADY: TransferImages(); break;
    case MSG_CLOSEDSREQ:
        if (MayCloseSource()) {
            CloseDataSource();
            OnAcquisitionEnded();
        }
        break;
    default: break;
    }
}

void CTwain_32::TransferImages()
{
    bool bGoOn = true;
    while (bGoOn) {
        TW_IMAGEINFO info{};
        if (!ReadImageInfo(info)) {
            // Nothing can be transferred without the image's description: drop what is pending.
            ResetTransfers();
            break;
        }
        // 0 fetches the image, 1 skips it and goes on to the next, 2 drops it with all that are
        // pending. A skipped image does not count towards m_nPagesWanted.
        switch (ChooseTransferAction(info)) {
        case 0: bGoOn = TransferOneImage(info); break;
        case 1: bGoOn = FinishTransfer(); break;
        case 2:
            ResetTransfers();
            bGoOn = false;
            break;
        default: break;
        }
    }
    // No transfer is pending any more. Sources that do not ask to be closed would otherwise stay
    // enabled and refuse the next acquisition, so the session closes the source itself.
    CloseDataSource();
    // Called after the source is closed, as in the MSG_CLOSEDSREQ case, so both ways of ending
    // look the same to the receiver.
    OnAcquisitionEnded();
}

bool CTwain_32::ReadImageInfo(TW_IMAGEINFO& info)
{
    if (!m_bSourceEnabled) {
        return false;
    }
    return CallManager(&m_appIdentity, &m_srcIdentity, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
}

bool CTwain_32::TransferOneImage(const TW_IMAGEINFO& info)
{
    TW_HANDLE hImage = nullptr;
    // A finished native transfer answers TWRC_XFERDONE, so plain TWRC_SUCCESS is not yet the end
    // and the request is repeated.
    do {
        CallManager(&m_appIdentity, &m_srcIdentity, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &hImage);
    } while (m_nLastReturnCode == TWRC_SUCCESS);

    if (m_nLastReturnCode == TWRC_FAILURE) {
        // Recorded before ResetTransfers, whose own call may replace m_lastStatus. TWCC_SUCCESS in
        // m_nTransferFailure stands for no failure, so a failure that comes with that condition is
        // stored as TWCC_BUMMER.
        m_nTransferFailure = m_lastStatus.ConditionCode != TWCC_SUCCESS ? m_lastStatus.ConditionCode : TWCC_BUMMER;
        ResetTransfers();
        return false;
    }
    if (m_nLastReturnCode == TWRC_XFERDONE) {
        if (m_nPagesWanted > 0) {
            --m_nPagesWanted;
        }
        // The image is lent for the length of this call and freed below. The receiver must copy
        // what it wants to keep and must not free the handle.
        OnImageTransferred(static_cast<HGLOBAL>(hImage), info);
    }
    if (hImage != nullptr) {
        GlobalFree(static_cast<HGLOBAL>(hImage));
    }
    // Also reached when the transfer was cancelled: it must still be ended before the source can
    // go on, though no page is counted.
    return FinishTransfer();
}

// Ends the current transfer and tells whether another image should be fetched. With two pages
// wanted, the second brings m_nPagesWanted to 0; if the source then reports 0xFFFF pending, the
// rest is dropped and the answer is false.
bool CTwain_32::FinishTransfer()
{
    TW_PENDINGXFERS pending{};
    if (!CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending)) {
        return false;
    }
    if (pending.Count != 0 && m_nPagesWanted == 0) {
        // Sources that ignore the count, or cannot know it (0xFFFF), would go on scanning.
        ResetTransfers();
        return false;
    }
    return pending.Count != 0;
}

void CTwain_32::ResetTransfers()
{
    TW_PENDINGXFERS pending{};
    CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

void CTwain_32::ListSourceNames(std::vector<std::string>& list)
{
    TW_IDENTITY identity{};
    if (!CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity)) {
        return;
    }
    do {
        // The length is bounded by the field, since a name that fills it may lack the final zero.
        // Names are appended, so what the list already holds stays.
        list.emplace_back(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));
        std::memset(&identity, 0, sizeof(identity));
    } while (CallManager(&m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity));
}

std::string CTwain_32::SourceName() const
{
    return std::string(m_srcIdentity.ProductName,
                       strnlen(m_srcIdentity.ProductName, sizeof(m_srcIdentity.ProductName)));
}

bool CTwain_32::OpenSourceByName(const std::string& strProductName)
{
    if (IsSourceOpen()) {
        CloseDataSource();
    }
    if (strProductName.empty()) {
        // Forgetting the earlier choice makes OpenDataSource ask the manager for its default.
        m_bHaveSource = false;
        return OpenDataSource(nullptr);
    }
    TW_IDENTITY identity{};
    CopyTwainString(identity.ProductName, strProductName);
    // Set before opening, or OpenDataSource would replace the named identity with the default one.
    // Only the product name is filled in, and the manager finds the source by it.
    m_bHaveSource = true;
    return OpenDataSource(&identity);
}

// Fetches a capability's container and lends it to read with its type and its size in bytes. The
// container belongs to the application after the call, so it is freed here whether or not read
// accepts it; read must copy what it needs and keep no pointer into it.
bool CTwain_32::ReadCapability(TW_UINT16 nCapability, TW_UINT16 nMessage,
                               const std::function<bool(TW_UINT16, const void*, std::size_t)>& read)
{
    if (!IsSourceOpen()) {
        return false;
    }
    TW_CAPABILITY cap{};
    cap.Cap = nCapability;
    cap.ConType = TWON_DONTCARE16;
    if (!CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_CAPABILITY, nMessage, &cap)) {
        return false;
    }
    auto hContainer = static_cast<HGLOBAL>(cap.hContainer);
    const void* pContainer = GlobalLock(hContainer);
    const bool bRead = pContainer != nullptr && read(cap.ConType, pContainer, GlobalSize(hContainer));
    if (pContainer != nullptr) {
        GlobalUnlock(hContainer);
    }
    GlobalFree(hContainer);
    return bRead;
}

bool CTwain_32::GetCapability(TW_UINT16 nCapability, TW_UINT16 nMessage, TwainContainer& container)
{
    return ReadCapability(nCapability, nMessage, [&](TW_UINT16 nConType, const void* p, std::size_t nSize) {
        return ReadTwainContainer(nConType, p, nSize, container);
    });
}

bool CTwain_32::GetTextCapability(TW_UINT16 nCapability, std::string& strText)
{
    strText.clear();
    return ReadCapability(nCapability, MSG_GETCURRENT, [&](TW_UINT16 nConType, const void* p, std::size_t nSize) {
        const auto* pValue = static_cast<const TW_ONEVALUE_STR255*>(p);
        // The size is checked before ItemType is touched, so a container too small for the
        // structure is refused and not read past its end. The text then stays empty.
        if (nConType != TWON_ONEVALUE || nSize < sizeof(TW_ONEVALUE_STR255) || pValue->ItemType != TWTY_STR255) {
            return false;
        }
        strText.assign(pValue->Item, strnlen(pValue->Item, sizeof(pValue->Item)));
        return true;
    });
}

// True only when the source took the value exactly. A value it adjusted gives false with
// TWRC_CHECKSTATUS in m_nLastReturnCode, which SetTransferCount relies on.
bool CTwain_32::SetCapability(TW_UINT16 nCapability, TW_UINT16 nItemType, TW_UINT32 nItem)
{
    if (!IsSourceOpen()) {
        return false;
    }
    HGLOBAL hContainer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
    if (hContainer == nullptr) {
        return false;
    }
    WriteTwainContainer(TwainContainer::OneValue(nItemType, nItem), GlobalLock(hContainer));
    GlobalUnlock(hContainer);
    TW_CAPABILITY cap{};
    cap.Cap = nCapability;
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = hContainer;
    bool bResult = CallManager(&m_appIdentity, &m_srcIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    // The container of a MSG_SET stays the application's, so it is freed after success and refusal
    // alike.
    GlobalFree(hContainer);
    return bResult;
}

bool CTwain_32::SetImageLayout(const TW_IMAGELAYOUT& layout)
{
    // The manager takes a pointer it may write through, so it gets a copy and the caller's layout
    // stays as it was. A frame the source adjusts is answered with TWRC_CHECKSTATUS and so returns
    // false.
    TW_IMAGELAYOUT value = layout;
    return IsSourceOpen() && CallManager(&m_appIdentity, &m_srcIdentity, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &value);
}

bool CTwain_32::GetImageLayout(TW_IMAGELAYOUT& layout)
{
    // Cleared first, so that without an open source the caller gets zeros and not its old values.
    layout = TW_IMAGELAYOUT{};
    return IsSourceOpen() && CallManager(&m_appIdentity, &m_srcIdentity, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
}
