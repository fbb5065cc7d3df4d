#include "modules/scan/win32/Scan32Protocol.h"

namespace {
constexpr std::int32_t kMaxSources = 4096;
}  // namespace

std::vector<std::uint8_t> EncodeScan32Sources(const std::vector<std::string>& names)
{
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::Sources);
    writer.Int(static_cast<std::int32_t>(names.size()));
    for (const std::string& strName : names) {
        writer.Text(strName);
    }
    return writer.Get();
}

bool DecodeScan32Sources(CHelperMessageReader& reader, std::vector<std::string>& names)
{
    const std::int32_t n = reader.Int();
    if (!reader.IsOk() || n < 0 || n > kMaxSources) {
        return false;
    }
    names.clear();
    for (std::int32_t i = 0; i < n && reader.IsOk(); ++i) {
        names.push_back(reader.Text());
    }
    return reader.IsOk();
}

std::vector<std::uint8_t> EncodeScan32Deliver(std::uint64_t nSection, std::uint32_t nBytes)
{
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::Deliver);
    writer.Int(static_cast<std::int32_t>(nSection & 0xFFFFFFFFu))
        .Int(static_cast<std::int32_t>(nSection >> 32))
        .Int(static_cast<std::int32_t>(nBytes));
    return writer.Get();
}

bool DecodeScan32Deliver(CHelperMessageReader& reader, std::uint64_t& nSection, std::uint32_t& nBytes)
{
    const auto nLow = static_cast<std::uint32_t>(reader.Int());
    const auto nHigh = static_cast<std::uint32_t>(reader.Int());
    nBytes = static_cast<std::uint32_t>(reader.Int());
    nSection = std::uint64_t{nHigh} << 32 | nLow;
    return reader.IsOk() && nSection != 0 && nBytes != 0 && nBytes <= kMaxScan32PageBytes;
}
