/*
 * Answers byte-message requests by driving one TWAIN source at a time. HandleRequest picks the
 * work by message type, and capability reads and scans open their source by name first. A plain
 * scan stores its page in m_page, announces the size and returns, so the bytes go out on a later
 * Deliver request. A settings scan instead offers its pages from inside the transfer and blocks
 * there until told to go on. m_bScanning guards the source while a scan runs, and
 * OnAcquisitionEnded turns the end of a scan into its closing answer.
 */
#include "modules/scan/scan32/win32/Scan32Session.h"

#include "modules/scan/ScanNegotiation.h"
#include "modules/scan/win32/Scan32Protocol.h"
#include "platform/process/win32/SharedMemory.h"

#include <cstring>

void CScan32Session::HandleRequest(const std::vector<std::uint8_t>& request)
{
    CHelperMessageReader reader(request);
    switch (Scan32Type(reader)) {
    case Scan32Message::List: {
        std::vector<std::string> names;
        // Without an open manager the answer is an empty list, not a failure.
        if (IsManagerOpen()) {
            ListSourceNames(names);
        }
        m_reply(EncodeScan32Sources(names));
        return;
    }
    case Scan32Message::Deliver: Deliver(reader); return;
    case Scan32Message::ScanSettings: ScanWithSettings(reader); return;
    // Outside a page's hand-over (its scan was ended meanwhile): nothing runs that they steer.
    case Scan32Message::Next:
    // The two numbers are those the settings scan's end carries: the transfer's condition, then 1
    // for a scan that started.
    case Scan32Message::Stop: m_reply(Scan32Writer(Scan32Message::Ended).Int(TWCC_SUCCESS).Int(1).Get()); return;
    case Scan32Message::Scan:
    case Scan32Message::Capabilities: {
        const std::string strSource = reader.Text();
        if (!reader.IsOk()) {
            Fail("a request without its source");
        } else if (Scan32Type(reader) == Scan32Message::Scan) {
            // The type is asked for again after the text has been read, so this relies on
            // Scan32Type giving the same answer wherever the reader stands.
            Scan(strSource);
        } else {
            ReportCapabilities(strSource);
        }
        return;
    }
    default: Fail("a request this helper does not know"); return;
    }
}

bool CScan32Session::Open(const std::string& strSource)
{
    // This comes before the close below, which would otherwise take the source away from the scan
    // using it.
    if (m_bScanning) {
        Fail("a scan is running");
        return false;
    }
    if (!IsManagerOpen()) {
        Fail("no 32-bit TWAIN manager (" + (GetLoadError().empty() ? GetManagerPath() : GetLoadError()) + ")");
        return false;
    }
    if (IsSourceOpen()) {
        CloseDataSource();
    }
    if (!OpenSourceByName(strSource)) {
        Fail("the source \"" + strSource + "\" does not open (condition " +
             std::to_string(GetLastStatus().ConditionCode) + ")");
        return false;
    }
    return true;
}

bool CScan32Session::OpenAndRead(const std::string& strSource, ScanDeviceCapabilities& caps)
{
    if (!Open(strSource)) {
        return false;
    }
    if (!ReadDeviceCapabilities(*this, caps)) {
        // Callers simply return on false, so the source opened above has to be closed here.
        CloseDataSource();
        Fail(strSource + " does not report its capabilities");
        return false;
    }
    return true;
}

void CScan32Session::ReportCapabilities(const std::string& strSource)
{
    ScanDeviceCapabilities caps;
    if (!OpenAndRead(strSource, caps)) {
        return;
    }
    CloseDataSource();
    m_reply(EncodeScan32Caps(caps));
}

void CScan32Session::Scan(const std::string& strSource)
{
    if (!Open(strSource)) {
        return;
    }
    // OnImageTransferred stores a page only while m_page is empty; a page never fetched from an
    // earlier scan would otherwise be announced as this one's.
    m_page.clear();
    m_bScanning = true;
    // One page; a feeder's further pages stay in the feeder.
    if (!AcquireImages(1)) {
        // Answers NoImage when nothing was stored. If the end was already reported, m_bScanning is
        // false and no second answer goes out.
        OnAcquisitionEnded();
    }
}

void CScan32Session::ScanWithSettings(CHelperMessageReader& reader)
{
    std::string strSource;
    ScanChoice choice;
    if (!DecodeScan32Settings(reader, strSource, choice)) {
        Fail("a broken settings request");
        return;
    }
    // The same negotiation as zavo.exe's own session, on what this source reports now.
    ScanDeviceCapabilities caps;
    std::string strRefusedKey;
    if (!OpenAndRead(strSource, caps)) {
        return;
    }
    if (!ApplyScanChoice(*this, caps, choice, strRefusedKey)) {
        CloseDataSource();
        m_reply(Scan32Writer(Scan32Message::Refused).Text(strRefusedKey).Get());
        return;
    }
    // The flags are set before AcquireImages, so that a page or an end reported during that call
    // is handled as a settings scan's.
    m_bScanning = true;
    m_bSettingsScan = true;
    m_bStopPages = false;
    m_bUnheard = false;
    if (!AcquireImages(choice.nPages)) {
        if (IsSourceOpen()) {
            CloseDataSource();
        }
        m_bScanning = false;
        m_bSettingsScan = false;
        // The final 0 says that the scan never started; OnAcquisitionEnded sends 1 in that place.
        m_reply(Scan32Writer(Scan32Message::Ended).Int(GetTransferFailure()).Int(0).Get());
    }
}

int CScan32Session::ChooseTransferAction(const TW_IMAGEINFO& info)
{
    // m_bStopPages stays set after a stopped scan until the next settings scan clears it, so it
    // counts only while m_bSettingsScan is set too.
    return m_bSettingsScan && m_bStopPages ? 2 : CTwain_32::ChooseTransferAction(info);
}

void CScan32Session::OfferPage(HGLOBAL hImage, const TW_IMAGEINFO& info)
{
    const std::size_t nBytes = GlobalSize(hImage);
    // An empty block or one above the limit is not locked, and the null pointer then keeps it from
    // being offered.
    const void* pData = nBytes > 0 && nBytes <= kMaxScan32PageBytes ? GlobalLock(hImage) : nullptr;
    if (m_bStopPages || pData == nullptr) {
        return;  // not an image zavo.exe could take: the page counts as not delivered
    }
    m_reply(EncodeScan32Page(static_cast<std::uint32_t>(nBytes), FromFix32(info.XResolution)));
    // The transfer waits here: zavo.exe takes the page (Deliver), then wants the next or no more.
    for (;;) {
        std::vector<std::uint8_t> request;
        if (!m_await(request)) {
            m_bStopPages = true;
            m_bUnheard = true;
            break;
        }
        CHelperMessageReader reader(request);
        const Scan32Message eType = Scan32Type(reader);
        if (eType == Scan32Message::Deliver) {
            // DeliverBytes has answered whether or not the copy worked, and the image stays
            // locked, so the loop just waits for the next word.
            DeliverBytes(reader, static_cast<const std::uint8_t*>(pData), nBytes);
            continue;
        }
        m_bStopPages = eType != Scan32Message::Next;
        if (eType != Scan32Message::Next && eType != Scan32Message::Stop) {
            Fail("a request this helper does not take during a page's hand-over");
        }
        break;
    }
    GlobalUnlock(hImage);
}

void CScan32Session::OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info)
{
    if (m_bSettingsScan) {
        OfferPage(hImage, info);
        return;
    }
    // Only the first page is kept; later ones of the same scan are dropped.
    if (!m_page.empty()) {
        return;
    }
    const std::size_t nBytes = GlobalSize(hImage);
    const void* pData = nBytes > 0 && nBytes <= kMaxScan32PageBytes ? GlobalLock(hImage) : nullptr;
    if (pData == nullptr) {
        return;
    }
    m_page.assign(static_cast<const std::uint8_t*>(pData), static_cast<const std::uint8_t*>(pData) + nBytes);
    GlobalUnlock(hImage);
}

void CScan32Session::OnAcquisitionEnded()
{
    // Clearing m_bScanning below makes a repeated call do nothing, so a scan is not answered
    // twice.
    if (!m_bScanning) {
        return;
    }
    m_bScanning = false;
    if (m_bSettingsScan) {
        m_bSettingsScan = false;
        if (m_bUnheard) {
            return;  // an answer now would answer a later request
        }
        m_reply(Scan32Writer(Scan32Message::Ended).Int(GetTransferFailure()).Int(1).Get());
        return;
    }
    if (m_page.empty()) {
        m_reply(Scan32Writer(Scan32Message::NoImage).Get());
        return;
    }
    m_reply(Scan32Writer(Scan32Message::Page).Int(static_cast<std::int32_t>(m_page.size())).Get());
}

void CScan32Session::Deliver(CHelperMessageReader& reader)
{
    // The page is let go only after a successful copy; after a failed one it can still be asked
    // for.
    if (DeliverBytes(reader, m_page.data(), m_page.size())) {
        m_page.clear();
        m_page.shrink_to_fit();
    }
}

bool CScan32Session::DeliverBytes(CHelperMessageReader& reader, const std::uint8_t* pData, std::size_t nBytes)
{
    std::uint64_t nSection = 0;
    std::uint32_t nLent = 0;
    if (!DecodeScan32Deliver(reader, nSection, nLent)) {
        Fail("a broken delivery request");
        return false;
    }
    CSharedMemory memory;
    if (!memory.Adopt(nSection, nLent, true)) {
        Fail("the page's memory cannot be mapped");
        return false;
    }
    // Zero covers a Deliver request when no page is held. The sizes must match exactly: for a page
    // of 1000 bytes a lent section of 999 or 1001 is refused, which keeps the copy below within
    // the size that was lent.
    if (nBytes == 0 || nLent != nBytes) {
        Fail("no page of that size waits");
        return false;
    }
    std::memcpy(memory.GetData(), pData, nBytes);
    m_reply(Scan32Writer(Scan32Message::Delivered).Get());
    return true;
}

void CScan32Session::Fail(const std::string& strReason)
{
    m_reply(Scan32Writer(Scan32Message::Failed).Text(strReason).Get());
}
