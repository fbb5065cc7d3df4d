/*
 * Drives a separate helper process that does the SANE work, by sending it requests and decoding
 * its answers. Most calls are one Send and one Receive, while ScanPage reads message after message
 * until one ends the page, passing the image bytes to a sink. Those bytes come inside Data
 * messages or through a ring of shared memory. Timeouts, a lost channel and messages that break
 * the protocol all end in Kill, after which requests fail at once. An Error message is an ordinary
 * answer and leaves the helper running.
 */
#include "twain/sane/posix/SaneHelperClient.h"

#include "platform/process/posix/ScanTrace.h"

#include <algorithm>

#include <cstring>

namespace {
// Raw data of one page; a backend that never ends a page of unknown length stops here.
constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;
// Pieces of memory one receive fills: a data message's rows.
constexpr std::size_t kMaxPieces = 64;
// The ring a page's bytes pass through: room for the helper to read on while the last slot is
// drained, and slots large enough that the notes about them (each a wake-up of the other side)
// are few; small beside a page (it lives as long as the helper).
constexpr SaneRingShape kRingShape{4, 1024 * 1024};

}  // namespace

// Reads the status and then the text, the order they have in the message, so the reader must stand
// right after the type. The status also stays in m_nLastStatus, from which ScanPage picks its
// result. Status 6 with the text "jam" gives "SANE status 6 (jam)"; without a text the brackets
// are left out.
std::string CSaneHelperClient::DescribeError(CSaneMessageReader& reader)
{
    m_nLastStatus = reader.Int();
    std::string strText = reader.Text();
    return "SANE status " + std::to_string(m_nLastStatus) + (strText.empty() ? "" : " (" + strText + ")");
}

CSaneHelperClient::CSaneHelperClient(SaneHelperSettings settings)
    : m_settings(std::move(settings)), m_nBoundMs(m_settings.nWatchdogMs)
{ }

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

// The flag is set before the process ends, so a receive that is waiting in another thread and sees
// the channel close can tell a deliberate end from a crash. Nothing here clears it again: a client
// that was killed stays unusable.
void CSaneHelperClient::Kill()
{
    m_bBroken.store(true);
    m_process.Kill();
}

// Any failure ends the helper, so that no further request can follow one that may have been sent
// only in part.
bool CSaneHelperClient::Send(const std::vector<std::uint8_t>& message, std::string& strError, int nDescriptor)
{
    if (m_bBroken.load()) {
        strError = "the SANE helper was ended";
        return false;
    }
    ChannelResult r = m_process.Send(message, nDescriptor, m_nBoundMs);
    if (r == ChannelResult::Ok) {
        return true;
    }
    strError = r == ChannelResult::Timeout ? "the SANE helper took no request within the watchdog's bound"
                                           : "the SANE helper has gone";
    Kill();
    return false;
}

bool CSaneHelperClient::Receive(std::vector<std::uint8_t>& message, std::string& strError)
{
    if (m_bBroken.load()) {
        strError = "the SANE helper was ended";
        return false;
    }
    ChannelResult r = m_process.Receive(message, m_nBoundMs);
    // An empty message lacks even the type byte that a reader needs, so it counts as broken.
    if (r == ChannelResult::Ok && message.empty()) {
        r = ChannelResult::Failed;
    }
    return CheckReceived(r, strError);
}

// First step of taking a message apart, for ScanPage, which wants to see the type before it
// decides where the rest goes. Refusing a length of zero also keeps the later nLength - 1 from
// wrapping round to a huge unsigned number.
bool CSaneHelperClient::ReceiveLength(std::uint32_t& nLength, std::string& strError)
{
    if (m_bBroken.load()) {
        strError = "the SANE helper was ended";
        return false;
    }
    ChannelResult r = m_process.ReceiveLength(nLength, m_nBoundMs);
    if (r == ChannelResult::Ok && nLength == 0) {
        r = ChannelResult::Failed;
    }
    return CheckReceived(r, strError);
}

// Each call gets the whole bound anew, so a long page may take far longer than the watchdog as
// long as its pieces keep coming.
bool CSaneHelperClient::ReceiveBytes(const ChannelPiece* pPieces, std::size_t nPieces, std::string& strError)
{
    return CheckReceived(m_process.ReceiveBytes(pPieces, nPieces, m_nBoundMs), strError);
}

// The common end of the receives: everything but Ok fills strError and kills the helper. Only a
// timeout sets m_bWentSilent, which keeps a silent helper apart from one that crashed or sent
// nonsense.
bool CSaneHelperClient::CheckReceived(ChannelResult r, std::string& strError)
{
    switch (r) {
    case ChannelResult::Ok: return true;
    case ChannelResult::Timeout:
        m_bWentSilent = true;
        strError = "the SANE helper made no progress within " + std::to_string(m_nBoundMs) + " ms and was ended";
        break;
    case ChannelResult::Closed:
        // The flag can be set by now although it was clear when the wait began, when Kill was
        // called meanwhile.
        strError = m_bBroken.load() ? "the SANE helper was ended" : "the SANE helper ended unexpectedly";
        break;
    default: strError = "the SANE helper sent a broken message"; break;
    }
    Kill();
    return false;
}

// Until a page starts the device has not moved: a silent one is given up on sooner.
CSaneHelperClient::BeforeMoving::BeforeMoving(CSaneHelperClient& client) : m_client(client)
{
    // The smaller value wins: 60000 and 10000 ms give 10000, while a general watchdog of 5000 ms
    // stays at 5000.
    m_client.m_nBoundMs = std::min(m_client.m_settings.nWatchdogMs, m_client.m_settings.nOpenWatchdogMs);
}

CSaneHelperClient::BeforeMoving::~BeforeMoving()
{
    // Goes back to the general watchdog and not to the value found before, so an inner guard would
    // end the short bound of an outer one.
    m_client.m_nBoundMs = m_client.m_settings.nWatchdogMs;
}

// Runs under the general watchdog, as no BeforeMoving is set up here. After an Error answer the
// helper can take further requests; after a broken one it is killed.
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
    if (reader.Type() == SaneMessage::Error) {
        strError = "listing the devices failed: " + DescribeError(reader);
        return false;
    }
    if (reader.Type() != SaneMessage::Devices || !DecodeDevices(reader, devices)) {
        strError = "the SANE helper answered the device list with a broken message";
        Kill();
        return false;
    }
    return true;
}

bool CSaneHelperClient::OpenDevice(const std::string& strName, const SaneOptionList& options, SaneDeviceState& state,
                                   std::string& strError)
{
    const BeforeMoving bound(*this);
    CSaneMessageWriter writer(SaneMessage::Open);
    // The count goes first so that the helper knows how many name and value pairs follow; they
    // keep the order of the list.
    writer.Text(strName).Int(static_cast<std::int32_t>(options.size()));
    for (const auto& [strOption, strValue] : options) {
        writer.Text(strOption).Text(strValue);
    }
    // The guard above covers both the sending and the wait for the answer. The temporary string
    // behind c_str() lives until the whole expression is done, so the pointer holds for the call.
    return Send(writer.Get(), strError) && ReceiveOpened(("opening " + strName).c_str(), state, strError);
}

// Shared by OpenDevice and SetOptions, as both are answered with Opened; pszWhat only names the
// action in the error text.
bool CSaneHelperClient::ReceiveOpened(const char* pszWhat, SaneDeviceState& state, std::string& strError)
{
    std::vector<std::uint8_t> message;
    if (!Receive(message, strError)) {
        return false;
    }
    CSaneMessageReader reader(message);
    if (reader.Type() == SaneMessage::Error) {
        strError = std::string(pszWhat) + " failed: " + DescribeError(reader);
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
    // Checked once after the four reads, which must keep the order of the message. On failure
    // state may already hold some of the values, so callers should use it only after true.
    if (!reader.IsOk()) {
        strError = "the SANE helper answered the opening with a broken message";
        Kill();
        return false;
    }
    return true;
}

// Sends the number of names and then the names. As with an opening, the short bound applies and an
// Error answer does not end the helper.
bool CSaneHelperClient::DescribeOptions(const std::vector<std::string>& names, std::vector<SaneOptionInfo>& options,
                                        std::string& strError)
{
    const BeforeMoving bound(*this);
    CSaneMessageWriter writer(SaneMessage::Describe);
    writer.Int(static_cast<std::int32_t>(names.size()));
    for (const std::string& strName : names) {
        writer.Text(strName);
    }
    std::vector<std::uint8_t> message;
    if (!Send(writer.Get(), strError) || !Receive(message, strError)) {
        return false;
    }
    CSaneMessageReader reader(message);
    if (reader.Type() == SaneMessage::Error) {
        strError = "describing the options failed: " + DescribeError(reader);
        return false;
    }
    if (reader.Type() != SaneMessage::Options || !DecodeOptionInfos(reader, options)) {
        strError = "the SANE helper answered the options with a broken message";
        Kill();
        return false;
    }
    return true;
}

// The answer has the same form as that of an opening, so state is filled afresh with the device's
// feeder, resolution, mode and notes after the change.
bool CSaneHelperClient::SetOptions(const SaneOptionList& options, SaneDeviceState& state, std::string& strError)
{
    const BeforeMoving bound(*this);
    CSaneMessageWriter writer(SaneMessage::SetOptions);
    writer.Int(static_cast<std::int32_t>(options.size()));
    for (const auto& [strOption, strValue] : options) {
        writer.Text(strOption).Text(strValue);
    }
    return Send(writer.Get(), strError) && ReceiveOpened("setting options", state, strError);
}

// Offers the ring once in the client's life, before its first page. Going without one is no
// failure: true is returned and the page can still come in Data messages. False means that the
// message itself could not be sent.
bool CSaneHelperClient::LendRing(std::string& strError)
{
    if (m_bRingOffered || !m_settings.bShareRing) {
        return true;
    }
    // Set before the attempt, so a ring that cannot be created is not tried again for each page.
    m_bRingOffered = true;
    if (!m_ring.Create(kRingShape.GetSize(), false)) {
        return true;
    }
    m_ringShape = kRingShape;
    // The descriptor travels with the shape, as the helper needs both to find the slots in the
    // shared memory.
    return Send(EncodeRingShape(m_ringShape), strError, m_ring.GetDescriptor());
}

// nTotal runs over all frames of a page and over both ways the bytes can come. Callers count
// before they take the bytes, so a page over the limit is stopped before the excess reaches the
// sink. Exactly 1024 MiB still passes.
bool CSaneHelperClient::CountPageBytes(std::size_t nBytes, std::size_t& nTotal, std::string& strError)
{
    nTotal += nBytes;
    if (nTotal <= kMaxPageBytes) {
        return true;
    }
    strError = "the page passed " + std::to_string(kMaxPageBytes >> 20) + " MiB without ending";
    Kill();
    return false;
}

// Copies one filled slot into the sink's memory and gives the slot back. The slot number and
// length come from the other process, so both are checked before the ring is read.
bool CSaneHelperClient::DrainSlot(CSaneMessageReader& reader, ISaneFrameSink& sink, std::size_t& nTotal,
                                  std::string& strError)
{
    const std::int32_t nSlot = reader.Int();
    const std::int32_t nBytes = reader.Int();
    // Slots come in turn; the helper cannot make us read outside the ring.
    if (!reader.IsOk() || !m_ring.IsValid() || nSlot != m_nNextSlot || nBytes <= 0 || nBytes > m_ringShape.nSlotBytes) {
        strError = "the SANE helper announced a slot it does not hold";
        Kill();
        return false;
    }
    if (!CountPageBytes(static_cast<std::size_t>(nBytes), nTotal, strError)) {
        return false;
    }
    ScanTracePoint("client: slot filled");
    // Slot 3 with slots of 1048576 bytes begins at offset 3145728. The cast makes the product a
    // size_t before it is added to the pointer.
    const std::uint8_t* pFrom = m_ring.GetData() + static_cast<std::size_t>(nSlot) * m_ringShape.nSlotBytes;
    std::size_t nLeft = static_cast<std::size_t>(nBytes);
    while (nLeft > 0) {
        ChannelPiece pieces[kMaxPieces];
        std::size_t nPieces = 0;
        // The sink may cover only part of what is left, for example when the rows need more than
        // kMaxPieces pieces, hence the loop.
        const std::size_t nTaken = sink.NextPieces(nLeft, pieces, kMaxPieces, nPieces);
        for (std::size_t i = 0; i < nPieces; ++i) {
            std::memcpy(pieces[i].pData, pFrom, pieces[i].nLength);
            pFrom += pieces[i].nLength;
        }
        // Comes after the copy, since the sink may finish rows in place as soon as it is told of
        // them.
        sink.Received(nTaken);
        nLeft -= nTaken;
    }
    ScanTracePoint("client: slot drained");
    // Slots go 0, 1, 2, 3 and then 0 again. The turn is not reset between pages: if one page ends
    // with slot 1, the next begins with slot 2.
    m_nNextSlot = (m_nNextSlot + 1) % m_ringShape.nSlots;
    ++m_nSlotsDrained;
    // Must stay after the copying: once told, the helper may write new data into this slot.
    return Send(CSaneMessageWriter(SaneMessage::Drained).Int(nSlot).Get(), strError);
}

// Reads messages until one ends the page. bInFrame refuses image data outside a frame and a frame
// within a frame, while bAnyFrame refuses a page without frames. The sink's StartPage and
// FinishPage are left to the caller.
SanePageResult CSaneHelperClient::ScanPage(ISaneFrameSink& sink, std::string& strError)
{
    // The ring goes ahead of Start so that the helper can already use it for this page.
    if (!LendRing(strError) || !Send(CSaneMessageWriter(SaneMessage::Start).Get(), strError)) {
        return SanePageResult::Failed;
    }
    std::size_t nTotal = 0;
    bool bInFrame = false;
    bool bAnyFrame = false;
    std::vector<std::uint8_t> message;
    for (;;) {
        // The type byte first: a Data message's payload goes straight into the sink's memory.
        std::uint32_t nLength = 0;
        std::uint8_t nType = 0;
        const ChannelPiece type{&nType, 1};
        if (!ReceiveLength(nLength, strError) || !ReceiveBytes(&type, 1, strError)) {
            return SanePageResult::Failed;
        }
        if (static_cast<SaneMessage>(nType) == SaneMessage::Data) {
            if (!bInFrame) {
                strError = "the SANE helper sent data outside a frame";
                Kill();
                return SanePageResult::Failed;
            }
            // The length includes the type byte, which has been read already.
            std::size_t nLeft = nLength - 1;
            if (!CountPageBytes(nLeft, nTotal, strError)) {
                return SanePageResult::Failed;
            }
            while (nLeft > 0) {
                ChannelPiece pieces[kMaxPieces];
                std::size_t nPieces = 0;
                // With rows of 1000 bytes received in place, a message of 100 rows takes two
                // rounds: 64 pieces for 64000 bytes, then 36 for the rest. The pieces must add up
                // to nBytes, or the next message would be read from the wrong place.
                const std::size_t nBytes = sink.NextPieces(nLeft, pieces, kMaxPieces, nPieces);
                if (!ReceiveBytes(pieces, nPieces, strError)) {
                    return SanePageResult::Failed;
                }
                sink.Received(nBytes);
                nLeft -= nBytes;
            }
            continue;
        }
        message.resize(nLength);
        // The reader expects a whole message, so the type byte read earlier is put back in front.
        // A message of the type alone leaves an empty piece to receive.
        message[0] = nType;
        const ChannelPiece rest{message.data() + 1, nLength - 1};
        if (!ReceiveBytes(&rest, 1, strError)) {
            return SanePageResult::Failed;
        }
        CSaneMessageReader reader(message);
        switch (reader.Type()) {
        case SaneMessage::Frame: {
            SaneFrameParams params;
            if (bInFrame || !DecodeFrameParams(reader, params)) {
                strError = "the SANE helper sent a broken frame";
                Kill();
                return SanePageResult::Failed;
            }
            sink.BeginFrame(params);
            bInFrame = true;
            bAnyFrame = true;
            break;
        }
        case SaneMessage::Filled:
            if (!bInFrame) {
                strError = "the SANE helper sent data outside a frame";
                Kill();
                return SanePageResult::Failed;
            }
            if (!DrainSlot(reader, sink, nTotal, strError)) {
                return SanePageResult::Failed;
            }
            break;
        // Ends only the frame, as a page in three passes goes on with another Frame message.
        case SaneMessage::FrameEnd: bInFrame = false; break;
        case SaneMessage::PageEnd:
            if (bInFrame || !bAnyFrame) {
                strError = "the SANE helper ended a page it had not finished";
                Kill();
                return SanePageResult::Failed;
            }
            return SanePageResult::Page;
        // An empty feeder is a normal end, so strError is left alone.
        case SaneMessage::NoDocs: return SanePageResult::NoDocs;
        case SaneMessage::Cancelled: strError = "the page was cancelled"; return SanePageResult::Cancelled;
        case SaneMessage::Error: {
            strError = "scanning failed: " + DescribeError(reader);
            // Statuses without a case of their own become Failed. The helper is still running
            // here, unlike after the protocol errors, so Failed alone does not tell whether the
            // client can be used again.
            switch (m_nLastStatus) {
            case kSaneStatusJammed: return SanePageResult::Jammed;
            case kSaneStatusCoverOpen: return SanePageResult::CoverOpen;
            case kSaneStatusDeviceBusy: return SanePageResult::Busy;
            default: return SanePageResult::Failed;
            }
        }
        default:
            strError = "the SANE helper sent an unexpected message during a page";
            Kill();
            return SanePageResult::Failed;
        }
    }
}

// Only sends the request: the answer is read by the ScanPage that is under way, which returns
// Cancelled if the helper reports it. It uses the process directly, as Send would wait up to
// m_nBoundMs.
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

// Works once; later calls, such as the destructor's after an explicit Close, return at once.
void CSaneHelperClient::Close()
{
    if (m_bClosed) {
        return;
    }
    m_bClosed = true;
    if (!m_process.IsRunning()) {
        return;
    }
    // A helper already given up on gets no time to finish in order.
    if (m_bBroken.load()) {
        m_process.Kill();
        return;
    }
    // End of file on its channel closes the device and ends the helper; a driver stuck in
    // cancel or close gets nCloseMs before the helper is killed.
    m_process.End(m_settings.nCloseMs);
}
