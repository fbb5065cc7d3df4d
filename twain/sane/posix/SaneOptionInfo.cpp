/*
 * Packs the options into one Options message and unpacks them in the same field order, which both
 * sides must keep because the message carries no field names. Decoding fails on a cut message or
 * on a count or constraint outside its range. The list may then already hold the options read
 * before the fault, so it counts only when true is returned.
 */
#include "twain/sane/posix/SaneOptionInfo.h"

namespace {
// A device has a few dozen options, each list a few dozen values; a bad count must not make the
// reader allocate.
constexpr std::int32_t kMaxItems = 4096;
}  // namespace

std::vector<std::uint8_t> EncodeOptionInfos(const std::vector<SaneOptionInfo>& options)
{
    CSaneMessageWriter writer(SaneMessage::Options);
    writer.Int(static_cast<std::int32_t>(options.size()));
    for (const SaneOptionInfo& o : options) {
        // The two flags share one integer, 1 for found and 2 for settable: an option that is both
        // travels as 3.
        writer.Text(o.strName)
            .Int((o.bFound ? 1 : 0) | (o.bSettable ? 2 : 0))
            .Int(o.nUnit)
            .Text(o.strValue)
            .Int(static_cast<std::int32_t>(o.eConstraint))
            .Int(static_cast<std::int32_t>(o.values.size()));
        for (const std::string& v : o.values) {
            writer.Text(v);
        }
    }
    return writer.Get();
}

bool DecodeOptionInfos(CSaneMessageReader& reader, std::vector<SaneOptionInfo>& options)
{
    options.clear();
    const std::int32_t n = reader.Int();
    if (!reader.IsOk() || n < 0 || n > kMaxItems) {
        return false;
    }
    for (std::int32_t i = 0; i < n && reader.IsOk(); ++i) {
        SaneOptionInfo o;
        o.strName = reader.Text();
        const std::int32_t nFlags = reader.Int();
        o.bFound = (nFlags & 1) != 0;
        o.bSettable = (nFlags & 2) != 0;
        o.nUnit = reader.Int();
        o.strValue = reader.Text();
        const std::int32_t nConstraint = reader.Int();
        // Checked before the cast, so that eConstraint holds one of its three named values.
        if (nConstraint < 0 || nConstraint > 2) {
            return false;
        }
        o.eConstraint = static_cast<SaneConstraint>(nConstraint);
        const std::int32_t nValues = reader.Int();
        if (nValues < 0 || nValues > kMaxItems) {
            return false;
        }
        for (std::int32_t k = 0; k < nValues && reader.IsOk(); ++k) {
            o.values.push_back(reader.Text());
        }
        options.push_back(std::move(o));
    }
    return reader.IsOk();
}

const SaneOptionInfo* FindOptionInfo(const std::vector<SaneOptionInfo>& options, const std::string& strName)
{
    for (const SaneOptionInfo& o : options) {
        // An entry the device lacks counts as absent. The pointer leads into the caller's vector
        // and lasts only until that is changed.
        if (o.strName == strName && o.bFound) {
            return &o;
        }
    }
    return nullptr;
}
