#pragma once
// The messages between the TWAIN manager and zavo-sane-helper, carried by the length-prefixed
// channel of platform/process/posix/HelperProcess.h. Each message is one type byte and its fields; integers
// are 32-bit little-endian, texts and byte strings a 32-bit length and their bytes.
//
//   manager -> helper                  helper -> manager
//   List                               Devices (count, then name, vendor, model, type each)
//   Open (device name, option count,   Opened (feeder 0/1, resolution in dpi, mode, notes on
//         then name and value each)      options that could not be set) | Error
//   Ring (slot count, slot size; with     (no answer)
//         a shared memory descriptor)
//   Start (one page)                   Frame (params), Data (raw bytes)..., FrameEnd, ..., PageEnd
//                                      | NoDocs | Error | Cancelled; with a ring, Filled (slot,
//                                      byte count) in place of each Data
//   Drained (slot)                     (no answer: the slot is free again)
//   Cancel                             (the running page ends with Cancelled or Error)
//   Describe (count, then option       Options (twain/sane/posix/SaneOptionInfo.h)
//             names)
//   SetOptions (count, then name and   Opened (as for Open; the notes name what was refused)
//               value each)
//
// The shared ring: memory of slot count x slot size that the manager creates (sealed against
// resizing), maps read-only and lends the helper once, before its first page. The helper reads
// SANE's data straight into the slots, in turn, waiting for a free one, and announces each with
// Filled; the manager copies the bytes from there into the page's rows and gives the slot back
// with Drained. Only these small messages cross the channel: the page's bytes never pass through
// it. Without a ring (no memory for it, or a helper that cannot map it) they come as Data.
//
// End of file on the channel ends the helper (the device is closed first).
#include "platform/process/HelperMessage.h"
#include "twain/sane/posix/SaneImage.h"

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
    Ring = 7,
    Drained = 8,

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
    Filled = 111,
};

// The shape of the ring of shared slots a page's bytes pass through.
struct SaneRingShape {
    std::int32_t nSlots = 0;
    std::int32_t nSlotBytes = 0;
    std::size_t GetSize() const { return static_cast<std::size_t>(nSlots) * static_cast<std::size_t>(nSlotBytes); }
};

// SANE's status for a jammed feeder, as an Error message carries it,
constexpr std::int32_t kSaneStatusJammed = 6;
// and for a device in use elsewhere, and an open cover.
constexpr std::int32_t kSaneStatusDeviceBusy = 3;
constexpr std::int32_t kSaneStatusCoverOpen = 8;

struct SaneDeviceEntry {
    std::string strName;  // SANE's device name, e.g. "test:0"
    std::string strVendor;
    std::string strModel;
    std::string strType;
};

// The channel's message form (platform/process/HelperMessage.h) with this protocol's types.
class CSaneMessageWriter : public CHelperMessageWriter {
public:
    explicit CSaneMessageWriter(SaneMessage eType) : CHelperMessageWriter(static_cast<std::uint8_t>(eType)) { }
    CSaneMessageWriter& Int(std::int32_t n)
    {
        CHelperMessageWriter::Int(n);
        return *this;
    }
    CSaneMessageWriter& Text(const std::string& s)
    {
        CHelperMessageWriter::Text(s);
        return *this;
    }
};

class CSaneMessageReader : public CHelperMessageReader {
public:
    explicit CSaneMessageReader(const std::vector<std::uint8_t>& data) : CHelperMessageReader(data) { }
    SaneMessage Type() const { return static_cast<SaneMessage>(TypeByte()); }
};

std::vector<std::uint8_t> EncodeFrameParams(const SaneFrameParams& params);
bool DecodeFrameParams(CSaneMessageReader& reader, SaneFrameParams& params);
std::vector<std::uint8_t> EncodeRingShape(const SaneRingShape& shape);
// False for a message that is cut or a shape outside sane bounds (a few slots of at most a few MiB).
bool DecodeRingShape(CSaneMessageReader& reader, SaneRingShape& shape);
std::vector<std::uint8_t> EncodeDevices(const std::vector<SaneDeviceEntry>& devices);
bool DecodeDevices(CSaneMessageReader& reader, std::vector<SaneDeviceEntry>& devices);
