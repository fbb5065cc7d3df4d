/*
 * Answers an application's triplets for one open device, turning them into calls on the
 * IDataSource and the results back into TWAIN return codes. Handle picks the handler by data group
 * and type, and the handlers that change something check m_nState first, so the calls must come in
 * the order enable, event, transfer, end of transfer, disable. A refused call leaves its reason in
 * m_nCondition until TakeCondition fetches it. Containers and images are allocated with the host's
 * memory functions, because the application ends up owning them.
 */
#include "twain/OpenSource.h"

#include "twain/CapabilityValues.h"

#include <algorithm>
#include <cstring>

// The device must already be open: nothing here opens it, yet the destructor closes it. The source
// is held by reference and has to outlive this object.
COpenSource::COpenSource(IDataSource& source, const TW_IDENTITY& identity, const TW_HOSTBINDING& host)
    : m_source(source), m_identity(identity), m_host(host)
{ }

// A running acquisition is ended before the device is closed, whatever state the application left
// it in.
COpenSource::~COpenSource()
{
    if (m_nState >= 5) {
        m_source.Disable();
    }
    m_source.Close();
}

// Keeps the reason and returns the code, so a handler can refuse in one return statement. A later
// success does not clear the reason, and a later failure overwrites it.
TW_UINT16 COpenSource::Fail(TW_UINT16 twCondition)
{
    m_nCondition = twCondition;
    return TWRC_FAILURE;
}

TW_UINT16 COpenSource::TakeCondition()
{
    TW_UINT16 n = m_nCondition;
    m_nCondition = TWCC_SUCCESS;
    return n;
}

// The source's Id travels with the message, which lets OnProcessEvent tell this source's events
// from those of another source posting to the same window.
void COpenSource::Post(TW_UINT16 twMessage)
{
    m_host.PostMessage(m_host.hWnd, TWM_SOURCEEVENT, m_identity.Id, twMessage);
}

// Leaves m_nState alone: the step from 5 to 6 is made in OnProcessEvent, when the application
// hands the message back.
void COpenSource::TransferReady()
{
    Post(MSG_XFERREADY);
}

void COpenSource::CloseRequest()
{
    Post(MSG_CLOSEDSREQ);
}

// The source writes its page straight into host memory, so OnNativeTransfer can give the block
// away without copying it.
CImageBlock COpenSource::AllocateImage(std::size_t nBytes)
{
    return CImageBlock(m_host, nBytes);
}

TW_UINT16 COpenSource::Handle(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    if (DG == DG_CONTROL) {
        switch (DAT) {
        case DAT_CAPABILITY: return OnCapability(MSG, static_cast<TW_CAPABILITY*>(pData));
        case DAT_USERINTERFACE: return OnUserInterface(MSG, static_cast<TW_USERINTERFACE*>(pData));
        case DAT_EVENT:
            return MSG == MSG_PROCESSEVENT ? OnProcessEvent(static_cast<TW_EVENT*>(pData)) : Fail(TWCC_BADPROTOCOL);
        case DAT_PENDINGXFERS: return OnPendingTransfers(MSG, static_cast<TW_PENDINGXFERS*>(pData));
        default: return Fail(TWCC_BADPROTOCOL);
        }
    }
    // Tested ahead of the MSG_GET branch because the layout can also be set and reset.
    if (DG == DG_IMAGE && DAT == DAT_IMAGELAYOUT) {
        return OnImageLayout(MSG, static_cast<TW_IMAGELAYOUT*>(pData));
    }
    if (DG == DG_IMAGE && MSG == MSG_GET) {
        switch (DAT) {
        case DAT_IMAGEINFO: return OnImageInfo(static_cast<TW_IMAGEINFO*>(pData));
        case DAT_IMAGENATIVEXFER: return OnNativeTransfer(static_cast<TW_HANDLE*>(pData));
        default: break;
        }
    }
    return Fail(TWCC_BADPROTOCOL);
}

TW_UINT16 COpenSource::OnCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap)
{
    if (pCap == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    // Three families of capability are told apart here: settings the device describes, the
    // read-only names, and the transfer count, which this object keeps itself.
    if (IsSettingCapability(pCap->Cap)) {
        return OnSettingCapability(MSG, pCap);
    }
    if (pCap->Cap == CAP_ZAVO_FULLNAME || pCap->Cap == CAP_ZAVO_SANENAME) {
        return OnNameCapability(MSG, pCap);
    }
    if (pCap->Cap != CAP_XFERCOUNT) {
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        // The default is always -1. It is put in place of the current count just long enough to
        // build the container, and the saved count comes back whether or not that succeeded.
        if (MSG == MSG_GETDEFAULT) {
            TW_INT16 nSaved = m_nTransferCount;
            m_nTransferCount = -1;
            TW_UINT16 rc = ReturnTransferCount(pCap);
            m_nTransferCount = nSaved;
            return rc;
        }
        return ReturnTransferCount(pCap);
    case MSG_SET:
        if (m_nState != 4) {
            return Fail(TWCC_SEQERROR);
        }
        return SetTransferCount(pCap);
    case MSG_RESET:
        if (m_nState != 4) {
            return Fail(TWCC_SEQERROR);
        }
        m_nTransferCount = -1;
        return ReturnTransferCount(pCap);
    default: return Fail(TWCC_BADPROTOCOL);
    }
}

// Works from a fresh description of the device each time. A set or reset changes a copy of the
// current settings and applies it as a whole; a get, or the answer to a reset, is then described
// from the capabilities.
TW_UINT16 COpenSource::OnSettingCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap)
{
    SourceCapabilities caps;
    TW_UINT16 nCondition = TWCC_SUCCESS;
    if (!m_source.GetCapabilities(caps, nCondition)) {
        return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
    }
    // Comes before the message is looked at, so an unreported capability is refused for reading
    // and for changing alike.
    if (std::find(caps.unreported.begin(), caps.unreported.end(), pCap->Cap) != caps.unreported.end()) {
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    if (MSG == MSG_SET || MSG == MSG_RESET) {
        // Settings change only before an acquisition, as for the transfer count.
        if (m_nState != 4) {
            return Fail(TWCC_SEQERROR);
        }
        TwainContainer value;
        if (MSG == MSG_SET) {
            const void* pValue = pCap->hContainer != nullptr ? m_host.MemLock(pCap->hContainer) : nullptr;
            // The application's container is a one value; a larger one is refused by ChangeSetting.
            const bool bRead = ReadTwainContainer(pCap->ConType, pValue, sizeof(TW_ONEVALUE), value);
            // Unlocked before the result is tested, so a refused value does not leave the
            // application's container locked. The container is not freed here: it stays the
            // application's.
            if (pValue != nullptr) {
                m_host.MemUnlock(pCap->hContainer);
            }
            if (!bRead) {
                return Fail(TWCC_BADVALUE);
            }
        }
        SourceSettings settings = caps.current;
        // ApplySettings is reached only when ChangeSetting accepted the value, so a refused value
        // never gets to the device. A failure that names no condition is reported as TWCC_BUMMER.
        if (!ChangeSetting(pCap->Cap, MSG, value, caps, settings, nCondition) ||
            !m_source.ApplySettings(settings, nCondition)) {
            return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
        }
        if (MSG == MSG_SET) {
            return TWRC_SUCCESS;
        }
        // The capabilities in hand date from before the reset, so they are read again to answer
        // with the value now in force.
        if (!m_source.GetCapabilities(caps, nCondition)) {
            return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
        }
        MSG = MSG_GETCURRENT;  // a reset answers the value it set
    }
    TwainContainer out;
    if (!DescribeCapability(pCap->Cap, MSG, caps, out, nCondition)) {
        return Fail(nCondition);
    }
    return ReturnContainer(out, pCap);
}

TW_UINT16 COpenSource::ReturnContainer(const TwainContainer& container, TW_CAPABILITY* pCap)
{
    // The container belongs to the application, which frees it with its own memory functions.
    const std::size_t nSize = TwainContainerSize(container);
    TW_HANDLE hContainer = nSize != 0 ? m_host.MemAllocate(static_cast<TW_UINT32>(nSize)) : nullptr;
    // A size of zero means there is nothing that can be written, which is reported as TWCC_BUMMER;
    // a failed allocation is TWCC_LOWMEMORY.
    if (hContainer == nullptr) {
        return Fail(nSize != 0 ? TWCC_LOWMEMORY : TWCC_BUMMER);
    }
    void* p = m_host.MemLock(hContainer);
    if (p == nullptr) {
        m_host.MemFree(hContainer);
        return Fail(TWCC_LOWMEMORY);
    }
    WriteTwainContainer(container, p);
    m_host.MemUnlock(hContainer);
    // The application's structure is filled in only once the container is complete, so after a
    // failure it holds no handle to memory already freed.
    pCap->ConType = container.ConType;
    pCap->hContainer = hContainer;
    return TWRC_SUCCESS;
}

TW_UINT16 COpenSource::OnNameCapability(TW_UINT16 MSG, TW_CAPABILITY* pCap)
{
    // The names can only be read. Set and reset are known operations that do not apply here, hence
    // TWCC_CAPBADOPERATION; other messages are a protocol error.
    if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) {
        return Fail(MSG == MSG_SET || MSG == MSG_RESET ? TWCC_CAPBADOPERATION : TWCC_BADPROTOCOL);
    }
    const std::string strText = pCap->Cap == CAP_ZAVO_FULLNAME ? m_source.GetFullName() : m_source.GetSaneName();
    // A source without such a name answers as if it did not know the capability, rather than with
    // an empty text.
    if (strText.empty()) {
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    return ReturnText(strText, pCap);
}

TW_UINT16 COpenSource::ReturnText(const std::string& strText, TW_CAPABILITY* pCap)
{
    TW_HANDLE hContainer = m_host.MemAllocate(static_cast<TW_UINT32>(sizeof(TW_ONEVALUE_STR255)));
    void* p = hContainer != nullptr ? m_host.MemLock(hContainer) : nullptr;
    if (p == nullptr) {
        if (hContainer != nullptr) {
            m_host.MemFree(hContainer);
        }
        return Fail(TWCC_LOWMEMORY);
    }
    TW_ONEVALUE_STR255 value{};
    value.ItemType = TWTY_STR255;
    // The value starts zeroed and at most one byte less than the field is copied, so a longer name
    // is cut and still ends in a zero.
    std::memcpy(value.Item, strText.data(), std::min(strText.size(), sizeof(value.Item) - 1));
    std::memcpy(p, &value, sizeof value);
    m_host.MemUnlock(hContainer);
    pCap->ConType = TWON_ONEVALUE;
    pCap->hContainer = hContainer;
    return TWRC_SUCCESS;
}

TW_UINT16 COpenSource::ReturnTransferCount(TW_CAPABILITY* pCap)
{
    // The cast to 16 bits turns -1 into 0xFFFF instead of 0xFFFFFFFF; SetTransferCount reads the
    // low 16 bits back in the same way.
    return ReturnContainer(TwainContainer::OneValue(TWTY_INT16, static_cast<TW_UINT16>(m_nTransferCount)), pCap);
}

TW_UINT16 COpenSource::SetTransferCount(TW_CAPABILITY* pCap)
{
    if (pCap->ConType != TWON_ONEVALUE || pCap->hContainer == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    auto* pValue = static_cast<const TW_ONEVALUE*>(m_host.MemLock(pCap->hContainer));
    if (pValue == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    // Both fields are copied out because the pointer is not to be used after the unlock.
    TW_UINT16 nType = pValue->ItemType;
    TW_UINT32 nItem = pValue->Item;
    m_host.MemUnlock(pCap->hContainer);

    int nCount = 0;
    // The item type decides what the low 16 bits mean: 0xFFFF is -1 as TWTY_INT16 and is accepted,
    // but 65535 as TWTY_UINT16 and is refused below for exceeding 0x7FFF.
    if (nType == TWTY_INT16) {
        nCount = static_cast<TW_INT16>(nItem & 0xFFFF);
    } else if (nType == TWTY_UINT16) {
        nCount = static_cast<int>(nItem & 0xFFFF);
    } else {
        return Fail(TWCC_BADVALUE);
    }
    // -1 means "as many as there are"; otherwise a positive number of images.
    if (nCount == 0 || nCount < -1 || nCount > 0x7FFF) {
        return Fail(TWCC_BADVALUE);
    }
    TW_INT16 nActual = 0;
    // When the source does not take the count as asked, the one it gives in nActual is kept, and
    // TWRC_CHECKSTATUS tells the application to read the value again.
    if (m_source.AcceptTransferCount(static_cast<TW_INT16>(nCount), nActual)) {
        m_nTransferCount = static_cast<TW_INT16>(nCount);
        return TWRC_SUCCESS;
    }
    m_nTransferCount = nActual;
    return TWRC_CHECKSTATUS;
}

TW_UINT16 COpenSource::OnUserInterface(TW_UINT16 MSG, TW_USERINTERFACE* pUi)
{
    if (pUi == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    if (MSG == MSG_ENABLEDS) {
        if (m_nState != 4) {
            return Fail(TWCC_SEQERROR);
        }
        // No user interface of our own: whatever ShowUI says, the source runs without one.
        pUi->ModalUI = 0;
        // Set before Enable, which already receives this object as its event sink. If the source
        // does not start, the state goes back to 4 and the application may try again.
        m_nState = 5;
        TW_UINT16 nCondition = TWCC_SUCCESS;
        if (!m_source.Enable(*this, m_nTransferCount, nCondition)) {
            m_nState = 4;
            return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
        }
        return TWRC_SUCCESS;
    }
    if (MSG == MSG_DISABLEDS) {
        // From state 6 or 7 the application must first finish or discard its pending transfers,
        // which brings the state back to 5.
        if (m_nState != 5) {
            return Fail(TWCC_SEQERROR);
        }
        m_source.Disable();
        m_nState = 4;
        return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
}

// Sorts the application's window messages: one that is not this source's gets TWRC_NOTDSEVENT and
// is left to the application. A recognised one gets TWRC_DSEVENT, even when it carries nothing to
// act on and TWMessage stays MSG_NULL.
TW_UINT16 COpenSource::OnProcessEvent(TW_EVENT* pEvent)
{
    if (pEvent == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    if (m_nState < 5) {
        return Fail(TWCC_SEQERROR);
    }
    pEvent->TWMessage = MSG_NULL;
    const auto* pMessage = static_cast<const TW_HOSTMESSAGE*>(pEvent->pEvent);
    if (pMessage == nullptr || pMessage->message != TWM_SOURCEEVENT || pMessage->wParam != m_identity.Id) {
        return TWRC_NOTDSEVENT;
    }
    switch (pMessage->lParam) {
    case MSG_XFERREADY:
        // A late notice (the transfers already run or are over) is still ours but means nothing.
        if (m_nState == 5) {
            m_nState = 6;
            pEvent->TWMessage = MSG_XFERREADY;
        }
        break;
    // Only passed on, in any enabled state: it is the application that answers by disabling the
    // source.
    case MSG_CLOSEDSREQ: pEvent->TWMessage = MSG_CLOSEDSREQ; break;
    default: break;
    }
    return TWRC_DSEVENT;
}

TW_UINT16 COpenSource::OnPendingTransfers(TW_UINT16 MSG, TW_PENDINGXFERS* pPending)
{
    if (pPending == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    switch (MSG) {
    case MSG_ENDXFER: {
        if (m_nState != 6 && m_nState != 7) {
            return Fail(TWCC_SEQERROR);
        }
        // In state 6 the application skips the image; in 7 it is done with it. Either way the
        // source moves on to the next page.
        int nLeft = m_source.EndPage();
        // A negative number means the source cannot tell how many pages remain, and 0xFFFF says
        // so. With 2 left the count is 2 and the state 6; with 0 the state returns to 5; with -1
        // the count is 0xFFFF and the state stays ready for another transfer.
        pPending->Count = nLeft < 0 ? 0xFFFF : static_cast<TW_UINT16>(nLeft);
        m_nState = pPending->Count == 0 ? 5 : 6;
        return TWRC_SUCCESS;
    }
    // Drops the remaining pages. In state 7 the current image has to be ended with MSG_ENDXFER
    // first.
    case MSG_RESET:
        if (m_nState != 6) {
            return Fail(TWCC_SEQERROR);
        }
        m_source.DiscardPages();
        pPending->Count = 0;
        m_nState = 5;
        return TWRC_SUCCESS;
    case MSG_GET: pPending->Count = m_nState >= 6 ? 0xFFFF : 0; return TWRC_SUCCESS;
    default: return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 COpenSource::OnImageInfo(TW_IMAGEINFO* pInfo)
{
    if (pInfo == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    // Allowed before the transfer as well as after it, until MSG_ENDXFER moves on to the next
    // page.
    if (m_nState != 6 && m_nState != 7) {
        return Fail(TWCC_SEQERROR);
    }
    if (!m_source.GetImageInfo(*pInfo)) {
        return Fail(TWCC_BUMMER);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 COpenSource::OnImageLayout(TW_UINT16 MSG, TW_IMAGELAYOUT* pLayout)
{
    if (pLayout == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    if (MSG != MSG_GET && MSG != MSG_GETDEFAULT && MSG != MSG_SET && MSG != MSG_RESET) {
        return Fail(TWCC_BADPROTOCOL);
    }
    SourceCapabilities caps;
    TW_UINT16 nCondition = TWCC_SUCCESS;
    if (!m_source.GetCapabilities(caps, nCondition)) {
        return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
    }
    if (MSG == MSG_SET || MSG == MSG_RESET) {
        // The frame changes only before an acquisition, as the other settings do.
        if (m_nState != 4) {
            return Fail(TWCC_SEQERROR);
        }
        SourceSettings settings = caps.current;
        // A reset switches the frame off. The numbers in pLayout are still copied, but the range
        // check below is ignored for them.
        settings.bFrame = MSG == MSG_SET;
        settings.frame = SourceFrame{FromFix32(pLayout->Frame.Left), FromFix32(pLayout->Frame.Top),
                                     FromFix32(pLayout->Frame.Right), FromFix32(pLayout->Frame.Bottom)};
        if (!FrameFits(settings.frame, caps) && settings.bFrame) {
            return Fail(TWCC_BADVALUE);
        }
        // Reading the capabilities again after applying makes the reply show the frame the source
        // now holds, not the one that was asked for.
        if (!m_source.ApplySettings(settings, nCondition) || !m_source.GetCapabilities(caps, nCondition)) {
            return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
        }
    }
    // The area scanned, in inches (the default unit).
    const SourceFrame frame = MSG != MSG_GETDEFAULT && caps.current.bFrame
                                  ? caps.current.frame
                                  : SourceFrame{0, 0, caps.dFrameWidth, caps.dFrameHeight};
    *pLayout = TW_IMAGELAYOUT{};
    pLayout->Frame.Left = ToFix32(frame.dLeft);
    pLayout->Frame.Top = ToFix32(frame.dTop);
    pLayout->Frame.Right = ToFix32(frame.dRight);
    pLayout->Frame.Bottom = ToFix32(frame.dBottom);
    pLayout->DocumentNumber = 1;
    pLayout->PageNumber = 1;
    pLayout->FrameNumber = 1;
    return TWRC_SUCCESS;
}

// Moves one page from state 6 to 7. A failed transfer stays in 6, where the application can try
// again, skip the page or discard the rest; a cancelled one goes to 7 and needs MSG_ENDXFER like a
// finished one.
TW_UINT16 COpenSource::OnNativeTransfer(TW_HANDLE* phImage)
{
    if (phImage == nullptr) {
        return Fail(TWCC_BADVALUE);
    }
    *phImage = nullptr;
    if (m_nState != 6) {
        return Fail(TWCC_SEQERROR);
    }
    CImageBlock dib;
    switch (m_source.TransferImage(dib)) {
    case TransferResult::Cancelled: m_nState = 7; return TWRC_CANCEL;
    case TransferResult::Failed: return Fail(TWCC_OPERATIONERROR);
    case TransferResult::Jammed: return Fail(TWCC_PAPERJAM);
    case TransferResult::FeederEmpty: return Fail(TWCC_NOMEDIA);
    case TransferResult::CoverOpen: return Fail(TWCC_INTERLOCK);
    case TransferResult::Busy: return Fail(TWCC_MAXCONNECTIONS);
    case TransferResult::NoAnswer: return Fail(TWCC_CHECKDEVICEONLINE);
    case TransferResult::Done: break;
    }
    // The source may report the page as done and still have no valid block, which counts as a lack
    // of memory.
    if (!dib.IsValid()) {
        return Fail(TWCC_LOWMEMORY);
    }
    // The page was written into the application's memory: the block itself goes over.
    *phImage = dib.HandOver();
    m_nState = 7;
    return TWRC_XFERDONE;
}
