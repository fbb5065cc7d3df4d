#pragma once
// The messages between zavo.exe and zavo-scan32.exe, the 32-bit helper that hosts the machine's
// 32-bit TWAIN manager, over the helper channel (platform/process/win32/HelperProcess.h), in the
// channel's message form (platform/process/HelperMessage.h).
//
//   zavo.exe -> helper                 helper -> zavo.exe
//   List                               Sources (count, then each product name) | Failed
//   Scan (product name, empty: the     Page (DIB byte count) | NoImage | Failed (reason)
//         default source)
//   Deliver (section handle, as two    Delivered (the page's DIB is in the section) | Failed
//            32-bit halves; byte count)
//   Capabilities (product name)        Caps (what ReadDeviceCapabilities read) | Failed (reason)
//   ScanSettings (product name, the    Refused (form key) | Failed (reason) | Page (DIB byte count,
//         settings chosen)             its resolution) | Ended (the transfer failure, whether the
//                                      source started)
//   Next (the next page is wanted)     Page | Ended
//   Stop (no further page)             Ended
//
// A settings scan goes page by page: each waits inside the helper's transfer until zavo.exe has
// taken it (Deliver) or passed it up (Stop), so the helper never holds more than one page.
// A page waits in the helper until zavo.exe has made a section of its size and lent it; then its
// bytes cross in that shared memory, never through the channel. End of file on the channel ends
// the helper.
#include "modules/scan/ScanSettings.h"
#include "platform/process/HelperMessage.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Scan32Message : std::uint8_t {
    List = 1,
    Scan = 2,
    Deliver = 3,
    Capabilities = 4,
    ScanSettings = 5,
    Next = 6,
    Stop = 7,

    Sources = 101,
    Page = 102,
    NoImage = 103,
    Failed = 104,
    Delivered = 105,
    Caps = 106,
    Refused = 107,
    Ended = 108,
};

// The largest page the helper hands over (a packed DIB): A4 at 600 dpi in colour is ~100 MiB.
constexpr std::uint32_t kMaxScan32PageBytes = 512u * 1024u * 1024u;

inline CHelperMessageWriter Scan32Writer(Scan32Message eType)
{
    return CHelperMessageWriter(static_cast<std::uint8_t>(eType));
}
inline Scan32Message Scan32Type(const CHelperMessageReader& reader)
{
    return static_cast<Scan32Message>(reader.TypeByte());
}

std::vector<std::uint8_t> EncodeScan32Sources(const std::vector<std::string>& names);
// False for a message that is cut or claims more names than any manager has.
bool DecodeScan32Sources(CHelperMessageReader& reader, std::vector<std::string>& names);
std::vector<std::uint8_t> EncodeScan32Deliver(std::uint64_t nSection, std::uint32_t nBytes);
bool DecodeScan32Deliver(CHelperMessageReader& reader, std::uint64_t& nSection, std::uint32_t& nBytes);
// A source's capabilities; numbers with fractions travel as their shortest exact text.
std::vector<std::uint8_t> EncodeScan32Caps(const ScanDeviceCapabilities& caps);
bool DecodeScan32Caps(CHelperMessageReader& reader, ScanDeviceCapabilities& caps);
// The settings a scan uses, chosen in zavo.exe and set in the helper by the same negotiation.
std::vector<std::uint8_t> EncodeScan32Settings(const std::string& strSource, const ScanChoice& choice);
bool DecodeScan32Settings(CHelperMessageReader& reader, std::string& strSource, ScanChoice& choice);
// A settings scan's page: its DIB's byte count and the resolution it was scanned at.
std::vector<std::uint8_t> EncodeScan32Page(std::uint32_t nBytes, double dResolution);
bool DecodeScan32Page(CHelperMessageReader& reader, std::uint32_t& nBytes, double& dResolution);
