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
        if (IsManagerOpen()) {
            ListSourceNames(names);
        }
        m_reply(EncodeScan32Sources(names));
        return;
    }
    case Scan32Message::Deliver: Deliver(reader); return;
    case Scan32Message::Scan:
    case Scan32Message::Capabilities: {
        const std::string strSource = reader.Text();
        if (!reader.IsOk()) {
            Fail("a request without its source");
        } else if (Scan32Type(reader) == Scan32Message::Scan) {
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

void CScan32Session::ReportCapabilities(const std::string& strSource)
{
    if (m_bScanning) {
        Fail("a scan is running");
        return;
    }
    if (!Open(strSource)) {
        return;
    }
    ScanDeviceCapabilities caps;
    const bool bRead = ReadDeviceCapabilities(*this, caps);
    CloseDataSource();
    if (!bRead) {
        Fail(strSource + " does not report its capabilities");
        return;
    }
    m_reply(EncodeScan32Caps(caps));
}

void CScan32Session::Scan(const std::string& strSource)
{
    if (m_bScanning) {
        Fail("a scan is running");
        return;
    }
    m_page.clear();
    if (!Open(strSource)) {
        return;
    }
    m_bScanning = true;
    // One page; a feeder's further pages stay in the feeder.
    if (!AcquireImages(1)) {
        OnAcquisitionEnded();
    }
}

void CScan32Session::OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& /*info*/)
{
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
    if (!m_bScanning) {
        return;
    }
    m_bScanning = false;
    if (m_page.empty()) {
        m_reply(Scan32Writer(Scan32Message::NoImage).Get());
        return;
    }
    m_reply(Scan32Writer(Scan32Message::Page).Int(static_cast<std::int32_t>(m_page.size())).Get());
}

void CScan32Session::Deliver(CHelperMessageReader& reader)
{
    std::uint64_t nSection = 0;
    std::uint32_t nBytes = 0;
    if (!DecodeScan32Deliver(reader, nSection, nBytes)) {
        Fail("a broken delivery request");
        return;
    }
    CSharedMemory memory;
    if (!memory.Adopt(nSection, nBytes, true)) {
        Fail("the page's memory cannot be mapped");
        return;
    }
    if (m_page.empty() || nBytes != m_page.size()) {
        Fail("no page of that size waits");
        return;
    }
    std::memcpy(memory.GetData(), m_page.data(), m_page.size());
    m_page.clear();
    m_page.shrink_to_fit();
    m_reply(Scan32Writer(Scan32Message::Delivered).Get());
}

void CScan32Session::Fail(const std::string& strReason)
{
    m_reply(Scan32Writer(Scan32Message::Failed).Text(strReason).Get());
}
