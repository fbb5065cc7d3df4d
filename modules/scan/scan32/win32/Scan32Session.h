#pragma once
// zavo-scan32.exe's side of its TWAIN conversation: the same session zavo.exe holds with the
// 64-bit manager (CTwain_32), here with the machine's 32-bit one, answering zavo.exe's requests
// (modules/scan/win32/Scan32Protocol.h) on the thread that pumps the session's window.
#include "modules/scan/Twain32.h"
#include "platform/process/HelperMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CScan32Session : public CTwain_32 {
public:
    using Reply = std::function<void(const std::vector<std::uint8_t>&)>;

    explicit CScan32Session(Reply reply) : m_reply(std::move(reply)) { }

    // One request from zavo.exe; the answer goes to the reply, at once or when the source has
    // delivered.
    void HandleRequest(const std::vector<std::uint8_t>& request);

    void OnImageTransferred(HGLOBAL hImage, const TW_IMAGEINFO& info) override;
    void OnAcquisitionEnded() override;

private:
    // Opens the source (closing one left open), or answers why it does not open.
    bool Open(const std::string& strSource);
    void ReportCapabilities(const std::string& strSource);
    void Scan(const std::string& strSource);
    void Deliver(CHelperMessageReader& reader);
    void Fail(const std::string& strReason);

    Reply m_reply;
    bool m_bScanning = false;
    std::vector<std::uint8_t> m_page;  // the page's packed DIB until zavo.exe takes it
};
