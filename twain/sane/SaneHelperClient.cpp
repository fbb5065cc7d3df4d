/*
 * Drives the SANE helper process from the manager's side: a request goes out, then the answer is
 * awaited, each within a time limit. ListDevices and OpenDevice take one answer, ScanPage a stream
 * of messages up to the end of the page. A timeout, a closed channel or a message that does not
 * fit the exchange kills the helper and sets m_bBroken, after which requests fail at once; an
 * Error answer leaves it running. Start has to come before the requests.
 */
#include "twain/sane/SaneHelperClient.h"

namespace {
// Raw data of one page; a backend that never ends a page of unknown length stops here.
constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;

// Reads status, then text, in the order they were written, so no field may have been read before.
// Status 6 with the text "Jammed" gives "SANE status 6 (Jammed)", and an empty text drops the
// brackets.
std::string DescribeError(CSaneMessageReader& reader)
{
    std::int32_t nStatus = reader.Int();
    std::string strText = reader.Text();
    return "SANE status " + std::to_string(nStatus) + (strText.empty() ? "" : " (" + strText + ")");
}
}  // namespace

CSaneHelperClient::CSaneHelperClient(SaneHelperSettings settings) : m_settings(std::move(settings)) { }

CSaneHelperClient::~CSaneHelperClient()
{
    Close();
}

bool CSaneHelperClient::Start(std::string& strError)
{
    std::vector<std::string> args;
    if (!m_settings.strTestHang.empty()) {
        args.push_back("--test-hang=" + m_settings.strTestHang);
    }
    return m_process.Start(m_settings.strHelperPath, args, strError);
}

void CSaneHelperClient::Kill()
{
    // Set before the process is killed: a thread waiting in Receive then sees the channel close
    // and reports that the helper was ended, not that it ended unexpectedly.
    m_bBroken.store(true);
    m_process.Kill();
}

bool CSaneHelperClient::Send(const std::vector<std::uint8_t>& message, std::string& strError)
{
    if (m_bBroken.load()) {
        strError = "the SANE helper was ended";
        return false;
    }
    ChannelResult r = m_process.Send(message, m_settings.nWatchdogMs);
    if (r == ChannelResult::Ok) {
        return true;
    }
    strError = r == ChannelResult::Timeout ? "the SANE helper took no request within the watchdog's bound"
                                           : "the SANE helper has gone";
    // The request may have gone out in part, so the channel cannot be used again.
    Kill();
    return false;
}

bool CSaneHelperClient::Receive(std::vector<std::uint8_t>& message, std::string& strError)
{
    if (m_bBroken.load()) {
        strError = "the SANE helper was ended";
        return false;
    }
    // The limit is for one wait, not for a page: a slow scan goes on as long as messages keep
    // arriving.
    ChannelResult r = m_process.Receive(message, m_settings.nWatchdogMs);
    // An empty message has no type byte and counts as broken, so callers can rely on there being
    // one.
    if (r == ChannelResult::Ok && !message.empty()) {
        return true;
    }
    switch (r) {
    case ChannelResult::Timeout:
        strError =
            "the SANE helper made no progress within " + std::to_string(m_settings.nWatchdogMs) + " ms and was ended";
        break;
    case ChannelResult::Closed:
        strError = m_bBroken.load() ? "the SANE helper was ended" : "the SANE helper ended unexpectedly";
        break;
    default: strError = "the SANE helper sent a broken message"; break;
    }
    Kill();
    return false;
}

bool CSaneHelperClient::ListDevices(std::vector<SaneDeviceEntry>& devices, std::string& strError)
{
    if (!Send(CSaneMessageWriter(SaneMessage::List).Get(), strError)) {
        return false;
    }
    std::vector<std::uint8_t> message;
    if (!Receive(message, strError)) {
        return false;
    }
    CSaneMessageReader reader(message);
    // The helper did answer, so it stays alive for the next request.
    if (reader.Type() == SaneMessage::Error) {
        strError = "listing the devices failed: " + DescribeError(reader);
        return false;
    }
    if (reader.Type() != SaneMessage::Devices || !DecodeDevices(reader, devices)) {
        strError = "the SANE helper answered the device list with a broken message";
        // After a wrong answer, requests and answers may be out of step, so this helper is given
        // up.
        Kill();
        return false;
    }
    return true;
}

bool CSaneHelperClient::OpenDevice(const std::string& strName, const SaneOptionList& options, SaneDeviceState& state,
                                   std::string& strError)
{
    CSaneMessageWriter writer(SaneMessage::Open);
    writer.Text(strName).Int(static_cast<std::int32_t>(options.size()));
    for (const auto& [strOption, strValue] : options) {
        writer.Text(strOption).Text(strValue);
    }
    if (!Send(writer.Get(), strError)) {
        return false;
    }
    std::vector<std::uint8_t> message;
    if (!Receive(message, strError)) {
        return false;
    }
    CSaneMessageReader reader(message);
    if (reader.Type() == SaneMessage::Error) {
        strError = "opening " + strName + " failed: " + DescribeError(reader);
        return false;
    }
    if (reader.Type() != SaneMessage::Opened) {
        strError = "the SANE helper answered the opening with a broken message";
        Kill();
        return false;
    }
    state.bFeeder = reader.Int() != 0;
    state.nDotsPerInch = reader.Int();
    state.strMode = reader.Text();
    state.strNotes = reader.Text();
    // One check covers the four reads above, because the reader remembers a failed read. On this
    // failure state has already been overwritten.
    if (!reader.IsOk()) {
        strError = "the SANE helper answered the opening with a broken message";
        Kill();
        return false;
    }
    return true;
}

// Collects frames until a message ends the page. A single-pass page is Frame, Data, FrameEnd,
// PageEnd; a three-pass page repeats the first three for each colour before PageEnd. After a
// failure or a cancel, frames may hold part of a page.
SanePageResult CSaneHelperClient::ScanPage(std::vector<SaneFrame>& frames, std::string& strError)
{
    frames.clear();
    if (!Send(CSaneMessageWriter(SaneMessage::Start).Get(), strError)) {
        return SanePageResult::Failed;
    }
    // Counts across the frames of the page, so three passes share one kMaxPageBytes.
    std::size_t nTotal = 0;
    bool bInFrame = false;
    std::vector<std::uint8_t> message;
    for (;;) {
        if (!Receive(message, strError)) {
            return SanePageResult::Failed;
        }
        CSaneMessageReader reader(message);
        switch (reader.Type()) {
        case SaneMessage::Frame: {
            SaneFrame frame;
            if (bInFrame || !DecodeFrameParams(reader, frame.params)) {
                strError = "the SANE helper sent a broken frame";
                Kill();
                return SanePageResult::Failed;
            }
            // Reserving just spares reallocation: 3508 lines of 7440 bytes reserve 26,099,520
            // bytes. A line count of -1, or a size at or above the limit, reserves nothing.
            if (frame.params.nLines > 0 && frame.params.nBytesPerLine > 0 &&
                static_cast<std::size_t>(frame.params.nLines) * static_cast<std::size_t>(frame.params.nBytesPerLine) <
                    kMaxPageBytes) {
                frame.data.reserve(static_cast<std::size_t>(frame.params.nLines) *
                                   static_cast<std::size_t>(frame.params.nBytesPerLine));
            }
            frames.push_back(std::move(frame));
            bInFrame = true;
            break;
        }
        case SaneMessage::Data: {
            std::size_t n = 0;
            const std::uint8_t* p = reader.Rest(n);
            if (!bInFrame) {
                strError = "the SANE helper sent data outside a frame";
                Kill();
                return SanePageResult::Failed;
            }
            nTotal += n;
            if (nTotal > kMaxPageBytes) {
                // 2^30 shifted right by 20 bits prints as 1024 MiB.
                strError = "the page passed " + std::to_string(kMaxPageBytes >> 20) + " MiB without ending";
                Kill();
                return SanePageResult::Failed;
            }
            // Grows as the data comes, for a frame whose line count SANE does not know.
            frames.back().data.insert(frames.back().data.end(), p, p + n);
            break;
        }
        case SaneMessage::FrameEnd: bInFrame = false; break;
        case SaneMessage::PageEnd:
            if (bInFrame || frames.empty()) {
                strError = "the SANE helper ended a page it had not finished";
                Kill();
                return SanePageResult::Failed;
            }
            return SanePageResult::Page;
        // An empty feeder is an ordinary end, so strError is left alone.
        case SaneMessage::NoDocs: return SanePageResult::NoDocs;
        case SaneMessage::Cancelled: strError = "the page was cancelled"; return SanePageResult::Cancelled;
        case SaneMessage::Error: strError = "scanning failed: " + DescribeError(reader); return SanePageResult::Failed;
        default:
            strError = "the SANE helper sent an unexpected message during a page";
            Kill();
            return SanePageResult::Failed;
        }
    }
}

// Does not wait for an answer: a ScanPage that is waiting receives the Cancelled or Error message
// and returns.
void CSaneHelperClient::Cancel()
{
    if (m_bBroken.load() || !m_process.IsRunning()) {
        return;
    }
    // Short: a helper too busy to take it is killed by whoever waits for it.
    if (m_process.Send(CSaneMessageWriter(SaneMessage::Cancel).Get(), m_settings.nCloseMs) != ChannelResult::Ok) {
        Kill();
    }
}

void CSaneHelperClient::Close()
{
    // The destructor calls Close again after an explicit one.
    if (m_bClosed) {
        return;
    }
    m_bClosed = true;
    if (!m_process.IsRunning()) {
        return;
    }
    // A helper already given up gets no nCloseMs to finish in.
    if (m_bBroken.load()) {
        m_process.Kill();
        return;
    }
    // End of file on its channel closes the device and ends the helper; a driver stuck in
    // cancel or close gets nCloseMs before the helper is killed.
    m_process.End(m_settings.nCloseMs);
}
