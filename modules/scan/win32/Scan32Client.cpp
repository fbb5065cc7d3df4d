/*
 * Sends requests to the helper process and turns its answers into results, starting the helper
 * when none is running. The public calls hold m_lock for their whole exchange, while Ask, AskFor
 * and TakePage expect it to be held already. Everything passes through Ask, which ends a helper
 * that stays silent or disappears. Page bytes do not travel in the messages: the helper announces
 * a size, TakePage lends it a shared section of that size, and the bytes are copied out once it
 * answers Delivered.
 */
#include "modules/scan/win32/Scan32Client.h"

#include "modules/scan/win32/Scan32Protocol.h"
#include "platform/process/win32/SharedMemory.h"

#include <utility>

namespace {
// The time a request takes to leave; the helper reads at once unless it is gone.
constexpr int kSendTimeoutMs = 10000;
// The time a helper is given to end by itself.
constexpr int kEndTimeoutMs = 2000;
}  // namespace

CScan32Client::CScan32Client(std::string strProgram, int nWatchdogMs)
    : m_strProgram(std::move(strProgram)), m_nWatchdogMs(nWatchdogMs)
{ }

CScan32Client::~CScan32Client()
{
    Stop();
}

void CScan32Client::Stop()
{
    // Waits for a request in progress to finish, because that request holds the same lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_helper.End(kEndTimeoutMs);
}

bool CScan32Client::Ask(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply,
                        std::string& strError)
{
    if (!m_helper.IsRunning()) {
        if (!m_helper.Start(m_strProgram, {}, strError)) {
            return false;
        }
        // Counts successful starts only; a failed start has returned above.
        ++m_nStarts;
    }
    ChannelResult r = m_helper.Send(request, kSendTimeoutMs);
    if (r == ChannelResult::Ok) {
        r = m_helper.Receive(reply, m_nWatchdogMs);
    }
    // An empty reply carries no message type, so it is treated like a lost helper.
    if (r == ChannelResult::Ok && !reply.empty()) {
        return true;
    }
    // Silent past the watchdog, gone, or garbled: this helper is done with; the next request
    // starts another.
    strError = r == ChannelResult::Timeout ? "the 32-bit scan helper did not answer within " +
                                                 std::to_string(m_nWatchdogMs / 1000) + " s and was ended"
                                           : "the 32-bit scan helper has gone";
    // The helper must not be kept after a missed answer: a late reply would be read as the answer
    // to the next request. It gets no time to end by itself, unlike in Stop.
    m_helper.Kill();
    m_helper.End(0);
    return false;
}

bool CScan32Client::AskFor(const std::vector<std::uint8_t>& request, Scan32Message eAnswer,
                           const std::function<bool(CHelperMessageReader&)>& decode, std::string& strError)
{
    std::vector<std::uint8_t> reply;
    if (!Ask(request, reply, strError)) {
        return false;
    }
    CHelperMessageReader reader(reply);
    // A Failed answer is a complete exchange, so the helper keeps running and only this request
    // fails.
    if (Scan32Type(reader) == Scan32Message::Failed) {
        strError = reader.Text();
        return false;
    }
    // decode runs only on an answer of the expected kind, and its false counts as a wrong answer
    // too.
    if (Scan32Type(reader) != eAnswer || !decode(reader)) {
        strError = "the 32-bit scan helper gave an answer of another kind";
        return false;
    }
    return true;
}

bool CScan32Client::ListSources(std::vector<std::string>& names, std::string& strError)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AskFor(Scan32Writer(Scan32Message::List).Get(), Scan32Message::Sources,
                  [&names](CHelperMessageReader& reader) { return DecodeScan32Sources(reader, names); }, strError);
}

bool CScan32Client::ReadCapabilities(const std::string& strSource, ScanDeviceCapabilities& caps,
                                     std::string& strError)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AskFor(Scan32Writer(Scan32Message::Capabilities).Text(strSource).Get(), Scan32Message::Caps,
                  [&caps](CHelperMessageReader& reader) { return DecodeScan32Caps(reader, caps); }, strError);
}

CScan32Client::ScanResult CScan32Client::ScanPage(const std::string& strSource, std::vector<std::uint8_t>& dib,
                                                  std::string& strError)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared first, so dib holds bytes only when the result is Page.
    dib.clear();
    std::vector<std::uint8_t> reply;
    if (!Ask(Scan32Writer(Scan32Message::Scan).Text(strSource).Get(), reply, strError)) {
        return ScanResult::Failed;
    }
    CHelperMessageReader reader(reply);
    switch (Scan32Type(reader)) {
    case Scan32Message::NoImage: return ScanResult::NoImage;
    case Scan32Message::Failed: strError = reader.Text(); return ScanResult::Failed;
    case Scan32Message::Page: {
        const auto nBytes = static_cast<std::uint32_t>(reader.Int());
        // The size comes from the other process and decides how much memory TakePage creates, so
        // it is checked before use.
        if (!reader.IsOk() || nBytes == 0 || nBytes > kMaxScan32PageBytes) {
            strError = "the 32-bit scan helper announced a page of a size it may not have";
            m_helper.Kill();
            return ScanResult::Failed;
        }
        // Fetching the page is a second request under the same lock, so no other call can start a
        // new scan and discard the page in between.
        return TakePage(nBytes, dib, strError) ? ScanResult::Page : ScanResult::Failed;
    }
    default: strError = "the 32-bit scan helper answered the scan with something else"; return ScanResult::Failed;
    }
}

bool CScan32Client::ScanWithSettings(const std::string& strSource, const ScanChoice& choice, const PageSink& onPage,
                                     ScanSettingsEnd& end, std::string& strError)
{
    std::lock_guard<std::mutex> guard(m_lock);
    end = ScanSettingsEnd();
    std::vector<std::uint8_t> reply;
    if (!Ask(EncodeScan32Settings(strSource, choice), reply, strError)) {
        return false;
    }
    // Each page is taken or passed up before the next is scanned: one at a time crosses.
    for (;;) {
        // A new reader is made each round, because the Ask at the end of the loop replaces the
        // contents of reply.
        CHelperMessageReader reader(reply);
        switch (Scan32Type(reader)) {
        // A refusal is reported through the key alone; strError is left as it was.
        case Scan32Message::Refused: end.strRefusedKey = reader.Text(); return false;
        case Scan32Message::Failed: strError = reader.Text(); return false;
        case Scan32Message::Ended:
            // The order matters: the transfer's condition is read first, then whether the scan
            // started. A true result can therefore still come with bStarted false.
            end.nTransferFailure = static_cast<TW_UINT16>(reader.Int());
            end.bStarted = reader.Int() != 0;
            return true;
        case Scan32Message::Page: {
            std::uint32_t nBytes = 0;
            double dResolution = 0;
            std::vector<std::uint8_t> dib;
            if (!DecodeScan32Page(reader, nBytes, dResolution) || !TakePage(nBytes, dib, strError)) {
                // Its transfer waits for a word that will not come: a fresh helper next time.
                if (strError.empty()) {
                    strError = "the 32-bit scan helper announced a page of a size it may not have";
                }
                m_helper.Kill();
                m_helper.End(0);
                return false;
            }
            // Set as soon as a page has arrived, so it stays true if the helper is lost later in
            // the scan.
            end.bStarted = true;
            // The sink runs with m_lock held, so it must not call back into this object: the mutex
            // is not recursive. The helper's transfer also stands still until the sink returns.
            const bool bMore = onPage(dib, dResolution);
            // The reply to Next or Stop is the next message of the scan, another Page or its end,
            // and the following round handles it.
            if (!Ask(Scan32Writer(bMore ? Scan32Message::Next : Scan32Message::Stop).Get(), reply, strError)) {
                return false;
            }
            break;
        }
        default: strError = "the 32-bit scan helper answered the scan with something else"; return false;
        }
    }
}

bool CScan32Client::TakePage(std::uint32_t nBytes, std::vector<std::uint8_t>& dib, std::string& strError)
{
    // The helper writes into a section of the page's size; this side only reads it.
    CSharedMemory memory;
    if (!memory.Create(nBytes, false)) {
        strError = "no memory for a page of " + std::to_string(nBytes) + " bytes";
        m_helper.Kill();  // it holds the page: a fresh helper next time
        return false;
    }
    // The handle is valid in the helper, not here, and allows writing there while this side's own
    // mapping is read-only. Zero means that it could not be lent.
    const std::uint64_t nLent = m_helper.LendHandle(memory.GetHandle(), CSharedMemory::WriteAccess());
    std::vector<std::uint8_t> reply;
    if (nLent == 0) {
        strError = "the page's memory cannot be lent to the 32-bit scan helper";
        m_helper.Kill();
        return false;
    }
    if (!Ask(EncodeScan32Deliver(nLent, nBytes), reply, strError)) {
        return false;
    }
    CHelperMessageReader reader(reply);
    if (Scan32Type(reader) != Scan32Message::Delivered) {
        strError = Scan32Type(reader) == Scan32Message::Failed ? reader.Text()
                                                               : "the 32-bit scan helper did not deliver the page";
        return false;
    }
    // The helper answers Delivered only after its copy is done, so the bytes are complete here.
    // The failures above leave dib untouched.
    dib.assign(memory.GetData(), memory.GetData() + nBytes);
    return true;
}
