/*
 * Defines how the larger messages between the two processes are laid out, as pairs of functions
 * that write and read the same fields. The messages carry no field names, so the order of the
 * calls is the format: a field added or moved in an encoder must be changed at the same place in
 * its decoder. Real numbers travel as text, flags as 0 or 1, and lists as a count followed by
 * their items. Decoders read the fields through and rely on the reader remembering a failure,
 * checking early only the counts that drive a loop.
 */
#include "modules/scan/win32/Scan32Protocol.h"

#include <charconv>
#include <system_error>

namespace {
// A larger count is taken as a broken message instead of being looped over.
constexpr std::int32_t kMaxSources = 4096;
// Far more values than any source offers.
constexpr std::int32_t kMaxValues = 4096;

void WriteNumber(CHelperMessageWriter& writer, double d)
{
    // The shortest text that reads back as exactly the same double, such as 300 or 0.1, needs at
    // most 24 characters. to_chars ignores the locale and writes no terminating null, hence the
    // length taken from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), d);
    writer.Text(std::string(text, result.ptr));
}

double ReadNumber(CHelperMessageReader& reader)
{
    const std::string strText = reader.Text();
    double d = 0;
    const auto result = std::from_chars(strText.data(), strText.data() + strText.size(), d);
    // The whole text must be a number: for "300dpi" the parse succeeds but stops after 300, so the
    // text is refused. An empty text fails through ec.
    if (result.ec != std::errc() || result.ptr != strText.data() + strText.size()) {
        reader.Int();  // a number that is none: the reader is no longer ok
        return 0;
    }
    return d;
}

void WriteFlag(CHelperMessageWriter& writer, bool b)
{
    writer.Int(b ? 1 : 0);
}

bool ReadFlag(CHelperMessageReader& reader)
{
    // Any non-zero value counts as true.
    return reader.Int() != 0;
}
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
    // The count is signed, so a negative one is refused as well. names is still untouched at this
    // point; a failure further down leaves it partly filled.
    if (!reader.IsOk() || n < 0 || n > kMaxSources) {
        return false;
    }
    names.clear();
    // Stops at the first name that cannot be read instead of adding an entry for each remaining
    // count.
    for (std::int32_t i = 0; i < n && reader.IsOk(); ++i) {
        names.push_back(reader.Text());
    }
    return reader.IsOk();
}

std::vector<std::uint8_t> EncodeScan32Deliver(std::uint64_t nSection, std::uint32_t nBytes)
{
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::Deliver);
    // The handle is 64 bits wide and a message number 32, so it goes low half first: 0x100000004
    // is sent as 4, then 1.
    writer.Int(static_cast<std::int32_t>(nSection & 0xFFFFFFFFu))
        .Int(static_cast<std::int32_t>(nSection >> 32))
        .Int(static_cast<std::int32_t>(nBytes));
    return writer.Get();
}

bool DecodeScan32Deliver(CHelperMessageReader& reader, std::uint64_t& nSection, std::uint32_t& nBytes)
{
    // Each half becomes unsigned before it is widened. A low half of 0x80000000 arrives as a
    // negative number, and widening that directly would set all the upper bits.
    const auto nLow = static_cast<std::uint32_t>(reader.Int());
    const auto nHigh = static_cast<std::uint32_t>(reader.Int());
    nBytes = static_cast<std::uint32_t>(reader.Int());
    nSection = std::uint64_t{nHigh} << 32 | nLow;
    // A zero handle or size is never a valid loan, and the size limit is the same one that applies
    // when a page is announced.
    return reader.IsOk() && nSection != 0 && nBytes != 0 && nBytes <= kMaxScan32PageBytes;
}

std::vector<std::uint8_t> EncodeScan32Caps(const ScanDeviceCapabilities& caps)
{
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::Caps);
    writer.Text(caps.strDevice).Text(caps.strFullName).Text(caps.strSaneName);
    // The count goes ahead of the values because the decoder needs it to know where the list ends.
    writer.Int(static_cast<std::int32_t>(caps.resolutions.size()));
    for (double d : caps.resolutions) {
        WriteNumber(writer, d);
    }
    WriteFlag(writer, caps.bResolutionRange);
    for (double d : {caps.dMinResolution, caps.dMaxResolution, caps.dResolutionStep, caps.dResolution}) {
        WriteNumber(writer, d);
    }
    writer.Int(static_cast<std::int32_t>(caps.pixelTypes.size()));
    for (TW_UINT16 n : caps.pixelTypes) {
        writer.Int(n);
    }
    writer.Int(caps.nPixelType);
    for (bool b : {caps.bFlatbed, caps.bFeeder, caps.bDuplex, caps.bFeederEnabled}) {
        WriteFlag(writer, b);
    }
    for (double d : {caps.dMaxWidthInches, caps.dMaxHeightInches, caps.dFrameWidthInches, caps.dFrameHeightInches}) {
        WriteNumber(writer, d);
    }
    WriteFlag(writer, caps.bResolutionKnown);
    WriteFlag(writer, caps.bPixelTypeKnown);
    return writer.Get();
}

bool DecodeScan32Caps(CHelperMessageReader& reader, ScanDeviceCapabilities& caps)
{
    // Starting from a fresh object keeps the push_back calls below from adding to values of an
    // earlier read.
    caps = ScanDeviceCapabilities();
    caps.strDevice = reader.Text();
    caps.strFullName = reader.Text();
    caps.strSaneName = reader.Text();
    const std::int32_t nResolutions = reader.Int();
    // Checked at once because the count controls the loop; the single fields around it can wait
    // for the final IsOk.
    if (!reader.IsOk() || nResolutions < 0 || nResolutions > kMaxValues) {
        return false;
    }
    for (std::int32_t i = 0; i < nResolutions && reader.IsOk(); ++i) {
        caps.resolutions.push_back(ReadNumber(reader));
    }
    caps.bResolutionRange = ReadFlag(reader);
    caps.dMinResolution = ReadNumber(reader);
    caps.dMaxResolution = ReadNumber(reader);
    caps.dResolutionStep = ReadNumber(reader);
    caps.dResolution = ReadNumber(reader);
    const std::int32_t nPixelTypes = reader.Int();
    if (!reader.IsOk() || nPixelTypes < 0 || nPixelTypes > kMaxValues) {
        return false;
    }
    for (std::int32_t i = 0; i < nPixelTypes && reader.IsOk(); ++i) {
        caps.pixelTypes.push_back(static_cast<TW_UINT16>(reader.Int()));
    }
    caps.nPixelType = static_cast<TW_UINT16>(reader.Int());
    caps.bFlatbed = ReadFlag(reader);
    caps.bFeeder = ReadFlag(reader);
    caps.bDuplex = ReadFlag(reader);
    caps.bFeederEnabled = ReadFlag(reader);
    caps.dMaxWidthInches = ReadNumber(reader);
    caps.dMaxHeightInches = ReadNumber(reader);
    caps.dFrameWidthInches = ReadNumber(reader);
    caps.dFrameHeightInches = ReadNumber(reader);
    caps.bResolutionKnown = ReadFlag(reader);
    caps.bPixelTypeKnown = ReadFlag(reader);
    return reader.IsOk();
}

std::vector<std::uint8_t> EncodeScan32Settings(const std::string& strSource, const ScanChoice& choice)
{
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::ScanSettings);
    writer.Text(strSource);
    WriteNumber(writer, choice.dResolution);
    writer.Int(choice.nPixelType).Int(choice.nPages);
    // The order within this list is part of the format; DecodeScan32Settings reads the five flags
    // one by one in the same order.
    for (bool b : {choice.bFeeder, choice.bDuplex, choice.bSetResolution, choice.bSetPixelType, choice.bFrame}) {
        WriteFlag(writer, b);
    }
    writer.Text(choice.strFrameKey);
    for (double d : {choice.dFrameLeft, choice.dFrameTop, choice.dFrameRight, choice.dFrameBottom}) {
        WriteNumber(writer, d);
    }
    return writer.Get();
}

bool DecodeScan32Settings(CHelperMessageReader& reader, std::string& strSource, ScanChoice& choice)
{
    // The caller's choice is overwritten even when decoding fails, so it is usable only after a
    // true result.
    choice = ScanChoice();
    strSource = reader.Text();
    choice.dResolution = ReadNumber(reader);
    choice.nPixelType = static_cast<TW_UINT16>(reader.Int());
    choice.nPages = reader.Int();
    choice.bFeeder = ReadFlag(reader);
    choice.bDuplex = ReadFlag(reader);
    choice.bSetResolution = ReadFlag(reader);
    choice.bSetPixelType = ReadFlag(reader);
    choice.bFrame = ReadFlag(reader);
    choice.strFrameKey = reader.Text();
    choice.dFrameLeft = ReadNumber(reader);
    choice.dFrameTop = ReadNumber(reader);
    choice.dFrameRight = ReadNumber(reader);
    choice.dFrameBottom = ReadNumber(reader);
    // As many pages as a document may have, at least one.
    return reader.IsOk() && choice.nPages >= 1 && choice.nPages <= kMaxDocumentPages;
}

std::vector<std::uint8_t> EncodeScan32Page(std::uint32_t nBytes, double dResolution)
{
    // This form of Page, size and then resolution, belongs to the settings scan. The plain scan's
    // Page carries the size alone, so DecodeScan32Page does not fit it.
    CHelperMessageWriter writer = Scan32Writer(Scan32Message::Page);
    writer.Int(static_cast<std::int32_t>(nBytes));
    WriteNumber(writer, dResolution);
    return writer.Get();
}

bool DecodeScan32Page(CHelperMessageReader& reader, std::uint32_t& nBytes, double& dResolution)
{
    // The size crosses as a signed number and is turned back here, so one above 0x7FFFFFFF keeps
    // its value and is then held against the limit.
    nBytes = static_cast<std::uint32_t>(reader.Int());
    dResolution = ReadNumber(reader);
    return reader.IsOk() && nBytes != 0 && nBytes <= kMaxScan32PageBytes;
}
