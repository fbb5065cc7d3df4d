#pragma once
// zavo-scan32.exe's side of its TWAIN conversation: the same session zavo.exe holds with the
// 64-bit manager (CTwain_32), here with the machine's 32-bit one, answering zavo.exe's requests
// (modules/scan/win32/Scan32Protocol.h) on the thread that pumps the session's window.
#include "modules/scan/ScanSettings.h"
#include "modules/scan/Twain32.h"
#include "platform/process/HelperMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CScan32Session : public CTwain_32 {
public:
    using Reply = std::function<void(const std::vector<std::uint8_t>&)>;
    // The next request, waited for within its own bound; false when none came (zavo.exe gone).
    using Await = std::function<bool(std::vector<std::uint8_t>&)>;

    CScan32Session(Reply reply, Await await) : m_reply(std::move(reply)), m_await(std::move(await)) { }

    // One request from zavo.exe; the answer goes to the reply, at once or when the source has
    // delivered.
    void HandleRequest(const std::vector<std::uint8_t>& request);

    void OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info) override;
    void OnAcquisitionEnded() override;
    int ChooseTransferAction(const TW_IMAGEINFO& info) override;

private:
    // Opens the source (closing one left open), or answers why it does not open.
    bool Open(const std::string& strSource);
    // Opens it and reads what it offers, leaving it open; or answers why not.
    bool OpenAndRead(const std::string& strSource, ScanDeviceCapabilities& caps);
    void ReportCapabilities(const std::string& strSource);
    void Scan(const std::string& strSource);
    void ScanWithSettings(CHelperMessageReader& reader);
    // A settings scan's page, offered to zavo.exe and held until it has taken or passed it up.
    void OfferPage(HGLOBAL hImage, const TW_IMAGEINFO& info);
    void Deliver(CHelperMessageReader& reader);
    // Copies the bytes into the section a Deliver request lends; false (answered) when it cannot.
    bool DeliverBytes(CHelperMessageReader& reader, const std::uint8_t* pData, std::size_t nBytes);
    void Fail(const std::string& strReason);

    Reply m_reply;
    Await m_await;
    bool m_bScanning = false;
    bool m_bSettingsScan = false;  // the scan running goes page by page (ScanSettings)
    bool m_bStopPages = false;  // zavo.exe wants no further page of it
    bool m_bUnheard = false;  // zavo.exe's word on a page did not come: the scan ends unanswered
    std::vector<std::uint8_t> m_page;  // the page's packed DIB until zavo.exe takes it
};
