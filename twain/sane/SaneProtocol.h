#pragma once
// The messages between the TWAIN manager and zavo-sane-helper, carried by the length-prefixed
// channel of platform/HelperProcess.h. Each message is one type byte and its fields; integers
// are 32-bit little-endian, texts and byte strings a 32-bit length and their bytes.
//
//   manager -> helper                  helper -> manager
//   List                               Devices (count, then name, vendor, model, type each)
//   Open (device name, option count,   Opened (feeder 0/1, resolution in dpi, mode, notes on
//         then name and value each)      options that could not be set) | Error
//   Start (one page)                   Frame (params), Data (raw bytes)..., FrameEnd, ..., PageEnd
//                                      | NoDocs | Error | Cancelled
//   Cancel                             (the running page ends with Cancelled or Error)
//   Describe (count, then option       Options (twain/sane/SaneOptionInfo.h)
//             names)
//   SetOptions (count, then name and   Opened (as for Open; the notes name what was refused)
//               value each)
//
// End of file on the channel ends the helper (the device is closed first).
#include "twain/sane/SaneImage.h"

#include <cstdint>
#include <string>
#include <vector>

enum class SaneMessage : std::uint8_t {
    List = 1,
    Open = 2,
    Start = 3,
    Cancel = 4,
    Describe = 5,
    SetOptions = 6,

    Devices = 101,
    Opened = 102,
    Frame = 103,
    Data = 104,
    FrameEnd = 105,
    PageEnd = 106,
    NoDocs = 107,
    Error = 108,
    Cancelled = 109,
    Options = 110,
};

// SANE's status for a jammed feeder, as an Error message carries it.
constexpr std::int32_t kSaneStatusJammed = 6;

struct SaneDeviceEntry {
    std::string strName;  // SANE's device name, e.g. "test:0"
    std::string strVendor;
    std::string strModel;
    std::string strType;
};

class CSaneMessageWriter {
public:
    explicit CSaneMessageWriter(SaneMessage eType) { m_data.push_back(static_cast<std::uint8_t>(eType)); }
    CSaneMessageWriter& Int(std::int32_t n);
    CSaneMessageWriter& Text(const std::string& s);
    const std::vector<std::uint8_t>& Get() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// Reads fields in order; any read past the end makes IsOk false (and yields zeros).
class CSaneMessageReader {
public:
    explicit CSaneMessageReader(const std::vector<std::uint8_t>& data) : m_data(data) { }
    bool IsEmpty() const { return m_data.empty(); }
    SaneMessage Type() const { return m_data.empty() ? SaneMessage{0} : static_cast<SaneMessage>(m_data[0]); }
    std::int32_t Int();
    std::string Text();
    bool IsOk() const { return m_bOk; }

private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_nAt = 1;
    bool m_bOk = true;
};

std::vector<std::uint8_t> EncodeFrameParams(const SaneFrameParams& params);
bool DecodeFrameParams(CSaneMessageReader& reader, SaneFrameParams& params);
std::vector<std::uint8_t> EncodeDevices(const std::vector<SaneDeviceEntry>& devices);
bool DecodeDevices(CSaneMessageReader& reader, std::vector<SaneDeviceEntry>& devices);
