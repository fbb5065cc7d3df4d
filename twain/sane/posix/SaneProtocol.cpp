/*
 * Turns frame parameters, ring shapes and device lists into messages and back. Each pair must
 * write and read its fields in the same order, as nothing in the message names them. Decoders
 * write into the caller's object while they read, so its content counts only when they return
 * true.
 */
#include "twain/sane/posix/SaneProtocol.h"

namespace {
// Far more than any scanner list; a bad count must not make the reader allocate.
constexpr std::int32_t kMaxDevices = 4096;
// A ring far larger than any page needs to move along: whoever lends it chooses within these.
constexpr std::int32_t kMaxRingSlots = 64;
// This is 16 MiB, or 16777216 bytes. With all 64 slots a ring comes to at most 1 GiB.
constexpr std::int32_t kMaxRingSlotBytes = 16 << 20;
}  // namespace

std::vector<std::uint8_t> EncodeFrameParams(const SaneFrameParams& params)
{
    CSaneMessageWriter writer(SaneMessage::Frame);
    writer.Int(params.nFormat)
        .Int(params.bLastFrame ? 1 : 0)
        .Int(params.nBytesPerLine)
        .Int(params.nPixelsPerLine)
        .Int(params.nLines)
        .Int(params.nDepth);
    return writer.Get();
}

bool DecodeFrameParams(CSaneMessageReader& reader, SaneFrameParams& params)
{
    params.nFormat = reader.Int();
    params.bLastFrame = reader.Int() != 0;
    params.nBytesPerLine = reader.Int();
    params.nPixelsPerLine = reader.Int();
    params.nLines = reader.Int();
    params.nDepth = reader.Int();
    // Tells only whether all six fields were there; their values are passed on as sent, with no
    // range check.
    return reader.IsOk();
}

std::vector<std::uint8_t> EncodeRingShape(const SaneRingShape& shape)
{
    return CSaneMessageWriter(SaneMessage::Ring).Int(shape.nSlots).Int(shape.nSlotBytes).Get();
}

bool DecodeRingShape(CSaneMessageReader& reader, SaneRingShape& shape)
{
    shape.nSlots = reader.Int();
    shape.nSlotBytes = reader.Int();
    // Both numbers must be positive: a negative one would turn into a huge size in GetSize.
    return reader.IsOk() && shape.nSlots > 0 && shape.nSlots <= kMaxRingSlots && shape.nSlotBytes > 0 &&
           shape.nSlotBytes <= kMaxRingSlotBytes;
}

std::vector<std::uint8_t> EncodeDevices(const std::vector<SaneDeviceEntry>& devices)
{
    CSaneMessageWriter writer(SaneMessage::Devices);
    writer.Int(static_cast<std::int32_t>(devices.size()));
    for (const SaneDeviceEntry& d : devices) {
        writer.Text(d.strName).Text(d.strVendor).Text(d.strModel).Text(d.strType);
    }
    return writer.Get();
}

bool DecodeDevices(CSaneMessageReader& reader, std::vector<SaneDeviceEntry>& devices)
{
    devices.clear();
    std::int32_t n = reader.Int();
    if (!reader.IsOk() || n < 0 || n > kMaxDevices) {
        return false;
    }
    // The reader is asked on every turn, so a cut message that announces 4096 devices ends the
    // loop early instead of adding thousands of blank entries.
    for (std::int32_t i = 0; i < n && reader.IsOk(); ++i) {
        SaneDeviceEntry d;
        d.strName = reader.Text();
        d.strVendor = reader.Text();
        d.strModel = reader.Text();
        d.strType = reader.Text();
        devices.push_back(std::move(d));
    }
    return reader.IsOk();
}
