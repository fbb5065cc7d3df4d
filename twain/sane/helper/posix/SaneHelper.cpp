/*
 * Runs SANE on behalf of the manager, in a process at the other end of a message channel. Run
 * reads the requests on one thread, while each page is scanned on a second thread, m_scan, so that
 * Cancel and Drained are still handled while a page is being read. Pixels go out through a ring of
 * shared memory slots if the manager lent one, otherwise inside Data messages. m_sendLock keeps
 * messages of the two threads apart, m_ringLock guards the slot counts, and m_deviceLock keeps a
 * cancel from meeting a handle that is being closed.
 */
#include "twain/sane/helper/posix/SaneHelper.h"

#include "platform/process/posix/CpuAffinity.h"
#include "platform/process/posix/HelperProcess.h"
#include "platform/process/posix/ScanTrace.h"
#include "platform/Text.h"
#include "twain/sane/posix/SaneProtocol.h"
#include "twain/sane/helper/posix/SaneOptionDescriptors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sane/sane.h>
#include <sane/saneopts.h>

namespace {

// The most one sane_read is asked for. A ring slot must hold at least this much, and ScanPage
// sends its buffer off once less than this is free.
constexpr std::size_t kReadChunk = 64 * 1024;
// Without a ring, data goes out in messages of this size: few enough messages, steady progress.
constexpr std::size_t kSendChunk = 256 * 1024;
constexpr int kFallbackDotsPerInch = 200;
// Names of the source option's values that mean a document feeder.
constexpr const char* kFeederWords[] = {"adf", "feeder", "automatic document", "duplex"};

// Tries each offset, so "ADF Duplex" matches "adf" at 0 and "duplex" at 4. Adding n to i, not
// subtracting it from the size, avoids an unsigned wrap when the word is longer than the text.
bool ContainsNoCase(const std::string& strText, const char* pszWord)
{
    const std::size_t n = std::strlen(pszWord);
    for (std::size_t i = 0; i + n <= strText.size(); ++i) {
        if (EqualsNoCase(std::string_view(strText).substr(i, n), pszWord)) {
            return true;
        }
    }
    return false;
}

// The option of that name, with its index; null when the device has none.
const SANE_Option_Descriptor* FindOption(SANE_Handle h, const char* pszName, SANE_Int& nIndex)
{
    // Option 0 is SANE's count of options, so the search starts at 1 and ends at the first index
    // without a descriptor.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d == nullptr) {
            return nullptr;
        }
        if (d->name != nullptr && std::strcmp(d->name, pszName) == 0) {
            nIndex = i;
            return d;
        }
    }
}

// Leaves strValue as it was when it returns false.
bool ReadText(SANE_Handle h, const char* pszName, std::string& strValue)
{
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = FindOption(h, pszName, n);
    if (d == nullptr || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0) {
        return false;
    }
    // The extra zero byte ends the text even if the driver fills the whole size without a
    // terminator.
    std::vector<char> buffer(static_cast<std::size_t>(d->size) + 1, '\0');
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
        return false;
    }
    strValue = buffer.data();
    return true;
}

bool ReadDotsPerInch(SANE_Handle h, int& nDpi)
{
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = FindOption(h, SANE_NAME_SCAN_RESOLUTION, n);
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) {
        return false;
    }
    SANE_Word w = 0;
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) {
        return false;
    }
    // SANE's fixed numbers have 16 fraction bits: 19660800 is 300.0, and adding 0.5 before the
    // cast rounds to the nearest whole number.
    nDpi = d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(w) + 0.5) : static_cast<int>(w);
    return nDpi > 0;
}

// The device's current settings are used as they are; only where it has none to report does
// the helper ask for colour at 200 dpi.
void ChooseFallbackSettings(SANE_Handle h)
{
    std::string strMode;
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = FindOption(h, SANE_NAME_SCAN_MODE, n);
    if (d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap) &&
        d->type == SANE_TYPE_STRING && !ReadText(h, SANE_NAME_SCAN_MODE, strMode) &&
        d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* p = d->constraint.string_list; *p != nullptr; ++p) {
            if (EqualsNoCase(*p, "Color") || EqualsNoCase(*p, "Colour")) {
                // sane_control_option takes a writable buffer, so the driver's constant string is
                // copied, with its terminator.
                std::vector<char> value(*p, *p + std::strlen(*p) + 1);
                // The result is not looked at: if the device refuses, it stays as it was and the
                // opening goes on.
                sane_control_option(h, n, SANE_ACTION_SET_VALUE, value.data(), nullptr);
                break;
            }
        }
    }
    int nDpi = 0;
    d = FindOption(h, SANE_NAME_SCAN_RESOLUTION, n);
    if (d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap) && !ReadDotsPerInch(h, nDpi)) {
        // As a fixed number, 200 dpi is 200 * 65536 = 13107200.
        SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(kFallbackDotsPerInch) : kFallbackDotsPerInch;
        sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, nullptr);
    }
}

// Sets one option from its text; false, with a note, when the device refuses it.
bool SetOption(SANE_Handle h, const std::string& strName, const std::string& strValue, std::string& strNote)
{
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = FindOption(h, strName.c_str(), n);
    if (d == nullptr) {
        strNote = "the device has no option " + strName;
        return false;
    }
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        strNote = "option " + strName + " cannot be set now";
        return false;
    }
    SANE_Status nStatus = SANE_STATUS_INVAL;
    if (d->type == SANE_TYPE_STRING) {
        // The driver may use the full size of the option, so the buffer has that size and is
        // filled with zeros. The copy stops one byte short to keep a terminator: with a size of 6,
        // "Lineart" is sent as "Linea".
        std::vector<char> value(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
        std::memcpy(value.data(), strValue.c_str(), std::min(strValue.size(), value.size() - 1));
        nStatus = sane_control_option(h, n, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    } else if ((d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL) &&
               d->size == static_cast<SANE_Int>(sizeof(SANE_Word))) {
        SANE_Word w = 0;
        if (d->type == SANE_TYPE_BOOL) {
            // Any other text, an empty one included, switches the option off.
            bool bOn = EqualsNoCase(strValue.c_str(), "yes") || EqualsNoCase(strValue.c_str(), "on") ||
                       EqualsNoCase(strValue.c_str(), "true") || strValue == "1";
            w = bOn ? SANE_TRUE : SANE_FALSE;
        } else {
            char* pEnd = nullptr;
            double dValue = std::strtod(strValue.c_str(), &pEnd);
            // The whole text must be a number: "300" passes, "300dpi" and an empty text do not.
            if (pEnd == strValue.c_str() || *pEnd != '\0') {
                strNote = "option " + strName + " needs a number, not " + strValue;
                return false;
            }
            // The cast drops the fraction, so half is added away from zero first: 2.6 becomes 3
            // and -2.6 becomes -3. A fixed option keeps its fraction, 1.5 being sent as 98304.
            w = d->type == SANE_TYPE_FIXED ? SANE_FIX(dValue)
                                           : static_cast<SANE_Word>(dValue < 0 ? dValue - 0.5 : dValue + 0.5);
        }
        // SANE's information flags are not asked for, even though setting one option can change
        // others; each lookup here fetches the descriptors anew.
        nStatus = sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, nullptr);
    } else {
        // Buttons, groups and options that hold several numbers end here.
        strNote = "option " + strName + " is not a text, number or switch";
        return false;
    }
    if (nStatus != SANE_STATUS_GOOD) {
        strNote = "option " + strName + "=" + strValue + " was refused: " + sane_strstatus(nStatus);
        return false;
    }
    return true;
}

}  // namespace

CSaneHelper::CSaneHelper(int fdChannel, std::string strTestHang)
    : m_fd(fdChannel), m_strTestHang(std::move(strTestHang))
{ }

CSaneHelper::~CSaneHelper()
{
    CloseDevice();
}

// Both the request thread and the page thread send. Without the lock their bytes could mix, and
// the other end could no longer tell where a message starts.
bool CSaneHelper::Reply(const std::vector<std::uint8_t>& message)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return SendChannelMessage(m_fd, message, -1) == ChannelResult::Ok;
}

// Sends the type byte and the pixels as two pieces of one message, which spares copying the pixels
// behind the type byte.
bool CSaneHelper::ReplyData(const std::uint8_t* pData, std::size_t nLength)
{
    std::uint8_t nType = static_cast<std::uint8_t>(SaneMessage::Data);
    const ChannelPiece pieces[2] = {{&nType, 1}, {const_cast<std::uint8_t*>(pData), nLength}};
    std::lock_guard<std::mutex> guard(m_sendLock);
    return SendChannelPieces(m_fd, pieces, 2, -1) == ChannelResult::Ok;
}

// Status, then text: the order in which the manager's side reads an Error.
void CSaneHelper::ReplyError(int nStatus)
{
    Reply(CSaneMessageWriter(SaneMessage::Error)
              .Int(nStatus)
              .Text(sane_strstatus(static_cast<SANE_Status>(nStatus)))
              .Get());
}

// Once the named request has come, m_bHung stays set, so later requests that ask here go
// unanswered too. With "open", a List before the Open is answered and one after it is not. Run
// still reads the channel meanwhile and ends when it closes.
bool CSaneHelper::Hangs(const char* pszRequest)
{
    if (!m_bHung && m_strTestHang == pszRequest) {
        m_bHung = true;
    }
    return m_bHung;
}

int CSaneHelper::Run()
{
    // SANE starts with the first request, not with the program: a helper started ahead of its
    // use reads SANE's configuration as it is when it is used.
    bool bSaneStarted = false;
    SANE_Status nInit = SANE_STATUS_GOOD;
    std::vector<std::uint8_t> message;
    int fdReceived = -1;
    while (ReceiveChannelMessage(m_fd, message, fdReceived, -1) == ChannelResult::Ok) {
        CSaneMessageReader reader(message);
        const SaneMessage eType = reader.Type();
        if (eType == SaneMessage::Ring) {
            OnRing(reader, fdReceived);  // takes the descriptor
            continue;
        }
        CloseReceivedDescriptor(fdReceived);  // only a ring comes with memory
        // Ring, Drained and Cancel are dealt with before SANE is started, since none of them needs
        // it, and none is answered directly.
        if (eType == SaneMessage::Drained) {
            OnDrained();
            continue;
        }
        if (eType == SaneMessage::Cancel) {
            if (!m_bHung) {
                OnCancel();
            }
            continue;
        }
        if (!bSaneStarted) {
            SANE_Int nVersion = 0;
            // Called once; a failure is kept in nInit and answers each later request that needs
            // SANE.
            nInit = sane_init(&nVersion, nullptr);
            bSaneStarted = true;
        }
        if (nInit != SANE_STATUS_GOOD) {
            ReplyError(nInit);
            continue;
        }
        switch (eType) {
        case SaneMessage::List:
            if (!Hangs("list")) {
                OnList();
            }
            break;
        case SaneMessage::Open: {
            std::string strName = reader.Text();
            std::vector<std::pair<std::string, std::string>> options;
            const std::int32_t nOptions = reader.Int();
            // IsOk bounds the loop whatever the count says: a count of 1000 followed by two pairs
            // ends after the third round, when the reads run past the message.
            for (std::int32_t i = 0; i < nOptions && reader.IsOk(); ++i) {
                std::string strOption = reader.Text();
                std::string strValue = reader.Text();
                options.emplace_back(std::move(strOption), std::move(strValue));
            }
            if (!reader.IsOk()) {
                ReplyError(SANE_STATUS_INVAL);
            } else if (!Hangs("open")) {
                OnOpen(strName, options);
            }
            break;
        }
        case SaneMessage::Start:
            // OnStart returns as soon as the page thread runs, so the loop is back at the channel
            // in time for a Cancel.
            if (!Hangs("start")) {
                OnStart();
            }
            break;
        case SaneMessage::Describe:
        case SaneMessage::SetOptions: {
            // Describe: names; SetOptions: name and value pairs.
            std::vector<std::pair<std::string, std::string>> items;
            const std::int32_t nItems = reader.Int();
            for (std::int32_t i = 0; i < nItems && reader.IsOk(); ++i) {
                std::string strName = reader.Text();
                std::string strValue = eType == SaneMessage::SetOptions ? reader.Text() : std::string();
                items.emplace_back(std::move(strName), std::move(strValue));
            }
            // Both requests work on the open device, so they are refused before an Open has
            // succeeded.
            if (!reader.IsOk() || m_hDevice == nullptr) {
                ReplyError(SANE_STATUS_INVAL);
            } else if (eType == SaneMessage::Describe) {
                if (!Hangs("describe")) {
                    OnDescribe(items);
                }
            } else {
                OnSetOptions(items);
            }
            break;
        }
        default: ReplyError(SANE_STATUS_INVAL); break;
        }
    }
    // Has to come before CloseDevice, which joins the page thread: a thread still waiting for a
    // free slot would never end, and neither would the join.
    StopWaiting();  // nobody drains the ring any more
    CloseDevice();
    // sane_exit is due only after a successful sane_init, and after the device has been closed.
    if (bSaneStarted && nInit == SANE_STATUS_GOOD) {
        sane_exit();
    }
    return 0;
}

// The page thread reads m_ring and m_ringShape without a lock, which is why a ring is refused once
// a page has been started. A refusal is not reported to the manager.
void CSaneHelper::OnRing(CSaneMessageReader& reader, int fdMemory)
{
    SaneRingShape shape;
    // Lent once, before the first page, with slots that take a whole read; without it the pages
    // go as Data.
    if (m_ring.IsValid() || m_scan.joinable() || fdMemory < 0 || !DecodeRingShape(reader, shape) ||
        static_cast<std::size_t>(shape.nSlotBytes) < kReadChunk) {
        CloseReceivedDescriptor(fdMemory);
        return;
    }
    if (m_ring.Adopt(fdMemory, shape.GetSize(), true)) {
        m_ringShape = shape;
    }
}

void CSaneHelper::OnDrained()
{
    std::lock_guard<std::mutex> guard(m_ringLock);
    // Slots are filled and drained in turn: only the count matters.
    if (m_nDrained < m_nFilled) {
        // Counting no further than m_nFilled keeps the unsigned difference in WaitForSlot from
        // wrapping when a notice comes without a filled slot.
        ++m_nDrained;
        m_ringChanged.notify_all();
    }
}

// Waits until a slot is free and gives its address, or null once StopWaiting was called. The slot
// is not counted as filled until ReplyFilled.
std::uint8_t* CSaneHelper::WaitForSlot()
{
    const auto nSlots = static_cast<std::uint64_t>(m_ringShape.nSlots);
    std::unique_lock<std::mutex> lock(m_ringLock);
    m_ringChanged.wait(lock, [&] { return m_bStopWaiting || m_nFilled - m_nDrained < nSlots; });
    if (m_bStopWaiting) {
        return nullptr;
    }
    // The counts keep growing and the remainder picks the slot: with 4 slots, 6 filled and 3
    // drained, 3 are in use and the next one is 6 % 4 = 2.
    return m_ring.GetData() + (m_nFilled % nSlots) * static_cast<std::size_t>(m_ringShape.nSlotBytes);
}

bool CSaneHelper::ReplyFilled(std::size_t nBytes)
{
    std::int32_t nSlot = 0;
    {
        std::lock_guard<std::mutex> guard(m_ringLock);
        nSlot = static_cast<std::int32_t>(m_nFilled % static_cast<std::uint64_t>(m_ringShape.nSlots));
        // Counted before the message goes out. The manager may drain the slot at once, and
        // OnDrained would ignore a notice for a slot not yet counted. The lock is released before
        // sending, so a slow send does not hold up OnDrained.
        ++m_nFilled;
    }
    return Reply(CSaneMessageWriter(SaneMessage::Filled).Int(nSlot).Int(static_cast<std::int32_t>(nBytes)).Get());
}

void CSaneHelper::StopWaiting()
{
    std::lock_guard<std::mutex> guard(m_ringLock);
    // Set under the lock so that a thread between its test and its sleep in WaitForSlot does not
    // miss the wake-up.
    m_bStopWaiting = true;
    m_ringChanged.notify_all();
}

void CSaneHelper::OnList()
{
    const SANE_Device** ppList = nullptr;
    // SANE_FALSE asks for network devices as well as local ones.
    SANE_Status nStatus = sane_get_devices(&ppList, SANE_FALSE);
    if (nStatus != SANE_STATUS_GOOD) {
        ReplyError(nStatus);
        return;
    }
    std::vector<SaneDeviceEntry> devices;
    // The list ends with a null entry and belongs to SANE, so its texts are copied into the
    // answer.
    for (const SANE_Device** pp = ppList; pp != nullptr && *pp != nullptr; ++pp) {
        const SANE_Device* d = *pp;
        devices.push_back(SaneDeviceEntry{d->name != nullptr ? d->name : "", d->vendor != nullptr ? d->vendor : "",
                                          d->model != nullptr ? d->model : "", d->type != nullptr ? d->type : ""});
    }
    Reply(EncodeDevices(devices));
}

void CSaneHelper::OnOpen(const std::string& strName, const std::vector<std::pair<std::string, std::string>>& options)
{
    // One device at a time: an earlier one is closed, and its page ended, before the next is
    // opened.
    CloseDevice();
    SANE_Handle h = nullptr;
    SANE_Status nStatus = sane_open(strName.c_str(), &h);
    if (nStatus != SANE_STATUS_GOOD) {
        ReplyError(nStatus);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_deviceLock);
        m_hDevice = h;
    }
    // The fallbacks come first so that the requested options can override them. OnSetOptions then
    // sends the Opened answer for this request.
    ChooseFallbackSettings(h);
    OnSetOptions(options);
}

// A refused option does not fail the request: its note is added and the rest are still tried.
// Source, resolution and mode are read back after the last option, so the answer gives what the
// device really uses.
void CSaneHelper::OnSetOptions(const std::vector<std::pair<std::string, std::string>>& options)
{
    SANE_Handle h = m_hDevice;
    std::string strNotes;
    for (const auto& [strOption, strValue] : options) {
        std::string strNote;
        if (!SetOption(h, strOption, strValue, strNote)) {
            strNotes += (strNotes.empty() ? "" : "; ") + strNote;
        }
    }
    std::string strSource;
    bool bFeeder = false;
    if (ReadText(h, SANE_NAME_SCAN_SOURCE, strSource)) {
        for (const char* pszWord : kFeederWords) {
            bFeeder = bFeeder || ContainsNoCase(strSource, pszWord);
        }
    }
    int nDpi = 0;
    ReadDotsPerInch(h, nDpi);
    std::string strMode;
    ReadText(h, SANE_NAME_SCAN_MODE, strMode);
    Reply(CSaneMessageWriter(SaneMessage::Opened).Int(bFeeder ? 1 : 0).Int(nDpi).Text(strMode).Text(strNotes).Get());
}

// The second half of each pair is empty here, because Run decodes Describe and SetOptions in one
// loop.
void CSaneHelper::OnDescribe(const std::vector<std::pair<std::string, std::string>>& names)
{
    std::vector<std::string> options;
    for (const auto& item : names) {
        options.push_back(item.first);
    }
    Reply(EncodeOptionInfos(DescribeSaneOptions(m_hDevice, options)));
}

void CSaneHelper::OnStart()
{
    if (m_scan.joinable()) {
        // Assigning to a std::thread that is still joinable would terminate the program. The old
        // thread may also still be inside EndBatch, using the device.
        m_scan.join();  // the previous page has been reported in full
    }
    if (m_hDevice == nullptr) {
        ReplyError(SANE_STATUS_INVAL);
        return;
    }
    m_scan = std::thread([this] { ScanPage(); });
}

// Called by the request thread for a Cancel or a close, and by the page thread through EndBatch.
// SANE allows sane_cancel during a read, which then ends with SANE_STATUS_CANCELLED.
void CSaneHelper::OnCancel()
{
    std::lock_guard<std::mutex> guard(m_deviceLock);
    if (m_hDevice != nullptr) {
        sane_cancel(m_hDevice);
    }
}

void CSaneHelper::EndBatch()
{
    // Reported first: a driver may never come back from its cancel (the test backend after a
    // simulated error), and the manager must not wait for that to learn how the page ended.
    OnCancel();
}

// Scans one page on its own thread. Each round of the outer loop is one frame: a single round for
// grey or plain colour, three for a scan that sends red, green and blue separately.
void CSaneHelper::ScanPage()
{
    // A driver hands its data over from a reader thread of its own (started by sane_start, so it
    // inherits this) through a pipe, hundreds of times a page: one CPU for both makes each hand-
    // over a switch instead of a wake-up of another CPU (measured with the test backend: an A4
    // colour page in about 8 ms instead of 15 to 20). This thread ends with the page.
    KeepThreadOnItsCpu();
    // The copy stays valid for the whole page, because CloseDevice joins this thread before it
    // closes the handle.
    SANE_Handle h = m_hDevice;
    const bool bRing = m_ring.IsValid();
    const std::size_t nCapacity = bRing ? static_cast<std::size_t>(m_ringShape.nSlotBytes) : kSendChunk;
    if (!bRing) {
        m_readBuffer.resize(kSendChunk);  // kept for a feeder's next page
    }
    for (;;) {
        SANE_Status nStatus = sane_start(h);
        ScanTracePoint("helper: sane_start returned");
        if (nStatus == SANE_STATUS_NO_DOCS) {
            Reply(CSaneMessageWriter(SaneMessage::NoDocs).Get());
            EndBatch();
            return;
        }
        SANE_Parameters p{};
        if (nStatus == SANE_STATUS_GOOD) {
            nStatus = sane_get_parameters(h, &p);
        }
        if (nStatus != SANE_STATUS_GOOD) {
            if (nStatus == SANE_STATUS_CANCELLED) {
                Reply(CSaneMessageWriter(SaneMessage::Cancelled).Get());
            } else {
                ReplyError(nStatus);
            }
            EndBatch();
            return;
        }
        SaneFrameParams params;
        params.nFormat = static_cast<int>(p.format);
        params.bLastFrame = p.last_frame != SANE_FALSE;
        params.nBytesPerLine = p.bytes_per_line;
        params.nPixelsPerLine = p.pixels_per_line;
        params.nLines = p.lines;
        params.nDepth = p.depth;
        if (!Reply(EncodeFrameParams(params))) {
            return;
        }
        std::uint8_t* pBuffer = nullptr;  // a slot, or the read buffer
        std::size_t nFill = 0;
        auto flush = [&]() {
            if (nFill == 0) {
                // Nothing is sent for an empty buffer. A ring slot taken but not filled has not
                // been counted, so WaitForSlot hands out the same one again.
                return true;
            }
            bool bSent = bRing ? ReplyFilled(nFill) : ReplyData(pBuffer, nFill);
            nFill = 0;
            // Makes the next read take a new slot; the one just sent now belongs to the manager
            // until it is drained.
            pBuffer = nullptr;
            return bSent;
        };
        for (;;) {
            if (pBuffer == nullptr) {
                pBuffer = bRing ? WaitForSlot() : m_readBuffer.data();
                if (pBuffer == nullptr) {
                    return;  // the manager has gone
                }
            }
            SANE_Int nRead = 0;
            // Asks for a full chunk each time, so a chunk must be free behind nFill. With a buffer
            // of 262144 bytes and reads of 32768, the data goes out at 229376, when 32768 are
            // left.
            nStatus = sane_read(h, pBuffer + nFill, static_cast<SANE_Int>(kReadChunk), &nRead);
            if (nStatus == SANE_STATUS_GOOD) {
                // The clamp keeps nFill within the buffer whatever count the driver reports.
                nFill += static_cast<std::size_t>(std::clamp<SANE_Int>(nRead, 0, static_cast<SANE_Int>(kReadChunk)));
                // Full once the next read might not fit.
                if (nCapacity - nFill < kReadChunk && !flush()) {
                    return;
                }
                continue;
            }
            // The last part of a frame rarely fills the buffer and has to go out before the
            // FrameEnd, or before the message that ends the page early.
            flush();
            ScanTracePoint("helper: read ended");
            if (nStatus == SANE_STATUS_EOF) {
                break;
            }
            if (nStatus == SANE_STATUS_CANCELLED) {
                Reply(CSaneMessageWriter(SaneMessage::Cancelled).Get());
            } else {
                ReplyError(nStatus);
            }
            EndBatch();
            return;
        }
        // The manager accepts PageEnd only outside a frame, so FrameEnd goes first, even for the
        // last frame.
        Reply(CSaneMessageWriter(SaneMessage::FrameEnd).Get());
        if (params.bLastFrame) {
            // The batch stays open: a feeder's next page is the next Start.
            Reply(CSaneMessageWriter(SaneMessage::PageEnd).Get());
            return;
        }
    }
}

void CSaneHelper::CloseDevice()
{
    if (m_hDevice == nullptr) {
        return;
    }
    // Cancel, join, then lock, in that order. The page thread takes m_deviceLock itself in
    // EndBatch, so holding it during the join would block both threads, and closing before the
    // join would take the handle away from a running read.
    OnCancel();  // a page still being read ends now
    if (m_scan.joinable()) {
        m_scan.join();
    }
    std::lock_guard<std::mutex> guard(m_deviceLock);
    sane_close(m_hDevice);
    m_hDevice = nullptr;
}
