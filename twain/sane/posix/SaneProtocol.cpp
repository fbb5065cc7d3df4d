#include "twain/sane/posix/SaneProtocol.h"

namespace {
// Far more than any scanner list; a bad count must not make the reader allocate.
constexpr std::int32_t kMaxDevices = 4096;
// A ring far larger than any page needs to move along: whoever lends it chooses within these.
constexpr std::int32_t kMaxRingSlots = 64;
constexpr std::int32_t kMaxRingSlotBytes = 16 << 20;
}  // namespace

CSaneMessageWriter& CSaneMessageWriter::Int(std::int32_t n)
{
    auto u = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) {
        m_data.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return *this;
}

CSaneMessageWriter& CSaneMessageWriter::Text(const std::string& s)
{
    Int(static_cast<std::int32_t>(s.size()));
    m_data.insert(m_data.end(), s.begin(), s.end());
    return *this;
}

std::int32_t CSaneMessageReader::Int()
{
    if (!m_bOk || m_nAt > m_data.size() || m_data.size() - m_nAt < 4) {
        m_bOk = false;
        return 0;
    }
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        u |= std::uint32_t{m_data[m_nAt + i]} << (8 * i);
    }
    m_nAt += 4;
    return static_cast<std::int32_t>(u);
}

std::string CSaneMessageReader::Text()
{
    std::int32_t n = Int();
    if (!m_bOk || n < 0 || static_cast<std::size_t>(n) > m_data.size() - m_nAt) {
        m_bOk = false;
        return {};
    }
    std::string s(m_data.begin() + static_cast<std::ptrdiff_t>(m_nAt),
                  m_data.begin() + static_cast<std::ptrdiff_t>(m_nAt) + n);
    m_nAt += static_cast<std::size_t>(n);
    return s;
}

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
