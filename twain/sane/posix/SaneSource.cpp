/*
 * Drives a SANE device through a helper process and hands its pages over as TWAIN transfers.
 * BeginOpening starts a worker that opens and describes the device, WaitForOpening waits for its
 * result and FinishOpening takes it over. Enable then starts a thread that fills m_pages;
 * GetImageInfo and TransferImage use the front page, and EndPage removes it and waits for the
 * next. m_lock guards the queue, the scan flags and the opening's published results, and m_changed
 * wakes whoever waits on them. Calls to the helper that may take long are made without that lock.
 */
#include "twain/sane/posix/SaneSource.h"

#include "platform/PageMemory.h"
#include "platform/process/posix/ScanTrace.h"
#include "twain/TwainIdentity.h"
#include "twain/posix/ManagerNote.h"
#include "twain/sane/posix/SaneCapabilities.h"
#include "twain/sane/posix/SaneDibWriter.h"
#include "twain/sane/posix/SaneSpareHelper.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// Pages scanned ahead of the application: enough to keep a feeder moving, little memory.
constexpr std::size_t kPagesAhead = 2;
// How long OpenOrDefer waits for a device before it says "still opening": a device that answers
// opens within it, and one that does not holds no caller longer.
constexpr int kOpenPatienceMs = 250;
// How long a finished opening waits to be taken up before the device is closed again (the caller
// that asked gave up).
constexpr int kOpenKeptMs = 5000;

// Opens the device on the helper; twCondition says why not in the page's terms:
// TWCC_CHECKDEVICEONLINE when the device did not answer (the watchdog ended its helper),
// TWCC_MAXCONNECTIONS when it is in use elsewhere.
bool OpenDeviceOn(CSaneHelperClient& helper, const std::string& strDevice, const SaneOptionList& options,
                  SaneDeviceState& state, std::string& strError, TW_UINT16& twCondition)
{
    // Stands for every failure that neither silence nor a busy status explains.
    twCondition = TWCC_OPERATIONERROR;
    if (helper.OpenDevice(strDevice, options, state, strError)) {
        return true;
    }
    if (helper.WentSilent()) {
        twCondition = TWCC_CHECKDEVICEONLINE;
    } else if (helper.GetLastStatus() == kSaneStatusDeviceBusy) {
        twCondition = TWCC_MAXCONNECTIONS;
    }
    return false;
}

// Maps a scan that gave no page to what TransferImage reports. The watchdog's verdict matters only
// for results without a case of their own: a plain error is Failed, the same error from a helper
// that went silent is NoAnswer.
TransferResult FailureOf(SanePageResult eResult, bool bWentSilent)
{
    switch (eResult) {
    case SanePageResult::NoDocs: return TransferResult::FeederEmpty;
    case SanePageResult::Jammed: return TransferResult::Jammed;
    case SanePageResult::CoverOpen: return TransferResult::CoverOpen;
    case SanePageResult::Busy: return TransferResult::Busy;
    case SanePageResult::Cancelled: return TransferResult::Failed;
    default: return bWentSilent ? TransferResult::NoAnswer : TransferResult::Failed;
    }
}
}  // namespace

CSaneSource::CSaneSource(SaneSourceConfig config) : m_config(std::move(config)) { }

CSaneSource::~CSaneSource()
{
    // The worker uses m_config, m_lock and m_changed, so it has to be joined before the members
    // go; destroying a std::thread that is still joinable would end the program.
    DropOpening();
    EndHelper();
}

void CSaneSource::Log(const std::string& strText)
{
    {
        std::lock_guard<std::mutex> guard(m_lockNotes);
        // Only a repeat of the latest note is dropped: A, A, B, A is written as A, B, A. The
        // caller's thread and the scanning thread both come here, hence a lock of its own,
        // released before the note is written.
        if (strText == m_strLastNote) {
            return;
        }
        m_strLastNote = strText;
    }
    WriteManagerNote(m_pfnLog.load(), "SANE device " + m_config.strDeviceName + ": " + strText);
}

void CSaneSource::ResetNotes()
{
    std::lock_guard<std::mutex> guard(m_lockNotes);
    m_strLastNote.clear();
}

void CSaneSource::Describe(TW_IDENTITY& identity) const
{
    FillTwainIdentity(identity, {1, 0, "SANE", 9, m_config.strVendor, m_config.strModel, m_config.strProductName});
}

int CSaneSource::GetHelperPid() const
{
    return m_pHelper != nullptr && m_pHelper->IsAlive() ? m_pHelper->GetPid() : -1;
}

SaneHelperSettings CSaneSource::NextHelperSettings() const
{
    SaneHelperSettings settings = m_config.helper;
    if (m_bHelperStarted) {
        settings.strTestHang.clear();  // only a source's first helper plays the hanging driver
    }
    return settings;
}

std::unique_ptr<CSaneHelperClient> CSaneSource::NewHelper(std::string& strError)
{
    // Read before the flag is set, so that the first helper keeps strTestHang and later ones get
    // it cleared.
    const SaneHelperSettings settings = NextHelperSettings();
    m_bHelperStarted = true;
    std::unique_ptr<CSaneHelperClient> pHelper = SaneSpareHelper().Take(settings);
    if (pHelper == nullptr) {
        pHelper = std::make_unique<CSaneHelperClient>(settings);
        if (!pHelper->Start(strError) || !pHelper->LendRing(strError)) {
            return nullptr;
        }
    }
    return pHelper;
}

bool CSaneSource::StartHelper(std::string& strError, TW_UINT16& twCondition)
{
    twCondition = TWCC_OPERATIONERROR;
    m_pHelper.reset();
    std::unique_ptr<CSaneHelperClient> pHelper = NewHelper(strError);
    if (pHelper == nullptr) {
        return false;
    }
    // The application's own settings follow the configured ones, in the order they were applied,
    // so that a replacement helper scans as the lost one did.
    SaneOptionList options = m_config.options;
    options.insert(options.end(), m_applied.begin(), m_applied.end());
    if (!OpenDeviceOn(*pHelper, m_config.strDeviceName, options, m_device, strError, twCondition)) {
        return false;
    }
    if (!m_device.strNotes.empty()) {
        Log(m_device.strNotes);
    }
    // Kept only once the device is open; after a failure m_pHelper stays null and the next Enable
    // tries again.
    m_pHelper = std::move(pHelper);
    return true;
}

// Blocks until the device is open or has failed. The loop covers one race: the opening may expire
// between the wait and FinishOpening, which then answers TWCC_ZAVO_OPENING, and the next turn
// starts a new one.
bool CSaneSource::Open(TW_UINT16& twCondition)
{
    for (;;) {
        bool bNew = false;
        if (!BeginOpening(bNew, twCondition)) {
            return false;
        }
        {
            std::unique_lock<std::mutex> lock(m_lock);
            WaitForOpening(lock, -1);  // bounded by the helper's watchdog
        }
        if (FinishOpening(twCondition)) {
            return true;
        }
        if (twCondition != TWCC_ZAVO_OPENING) {
            return false;
        }
    }
}

// False with TWCC_ZAVO_OPENING means ask again later, not failure. The first call waits up to 250
// ms, later ones only look, and the call that finds the worker done takes its result.
bool CSaneSource::OpenOrDefer(TW_UINT16& twCondition)
{
    bool bNew = false;
    if (!BeginOpening(bNew, twCondition)) {
        return false;
    }
    {
        // Asked again, it answers at once: the caller serves others meanwhile.
        std::unique_lock<std::mutex> lock(m_lock);
        if (!WaitForOpening(lock, bNew ? kOpenPatienceMs : 0)) {
            twCondition = TWCC_ZAVO_OPENING;
            return false;
        }
    }
    return FinishOpening(twCondition);
}

bool CSaneSource::IsOpening() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Also true for an opening that has ended but was not yet taken up.
    return m_pOpening != nullptr && !m_pOpening->bExpired;
}

// Needs an m_pOpening and the held lock, which is released during the wait so that the worker can
// publish. A negative nMs waits without limit, 0 only looks. True says that the attempt ended, not
// that it succeeded: FinishOpening tells that.
bool CSaneSource::WaitForOpening(std::unique_lock<std::mutex>& lock, int nMs)
{
    auto done = [this] { return m_pOpening->bDone; };
    if (nMs < 0) {
        m_changed.wait(lock, done);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(nMs), done);
}

bool CSaneSource::BeginOpening(bool& bNew, TW_UINT16& twCondition)
{
    bNew = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pOpening != nullptr && !m_pOpening->bExpired) {
            return true;  // under way, or ended and not yet taken up
        }
    }
    DropOpening();  // one left: its device is closed already
    twCondition = TWCC_OPERATIONERROR;
    // A new opening starts from the device's own settings, so what the application set before is
    // forgotten and the old helper is let go before another is asked for.
    m_applied.clear();
    m_options.clear();
    m_pHelper.reset();
    std::string strError;
    auto pOpening = std::make_unique<Opening>();
    pOpening->pHelper = NewHelper(strError);
    if (pOpening->pHelper == nullptr) {
        Log(strError);
        return false;
    }
    // Moving the unique_ptr leaves the Opening where it is on the heap, so this reference stays
    // good for the worker. FinishOpening and DropOpening join the worker before they destroy the
    // object.
    Opening& opening = *pOpening;
    bNew = true;
    std::lock_guard<std::mutex> guard(m_lock);
    m_pOpening = std::move(pOpening);
    opening.worker = std::thread([this, &opening, options = m_config.options] { RunOpening(opening, options); });
    return true;
}

void CSaneSource::RunOpening(Opening& opening, SaneOptionList options)
{
    std::string strError;
    TW_UINT16 twCondition = TWCC_SUCCESS;
    SaneDeviceState device;
    std::vector<SaneOptionInfo> described;
    // The slow calls run without m_lock and fill locals, so that IsOpening and OpenOrDefer can
    // answer meanwhile; the results are published together further down.
    const bool bOpened = OpenDeviceOn(*opening.pHelper, m_config.strDeviceName, options, device, strError, twCondition);
    std::string strDescribeError;
    const bool bDescribed =
        bOpened && opening.pHelper->DescribeOptions(SaneCapabilityOptions(), described, strDescribeError);
    std::unique_lock<std::mutex> lock(m_lock);
    opening.bDone = true;
    opening.bOpened = bOpened;
    opening.twCondition = twCondition;
    opening.strError = std::move(strError);
    opening.device = std::move(device);
    opening.bDescribed = bDescribed;
    opening.options = std::move(described);
    opening.strDescribeError = std::move(strDescribeError);
    m_changed.notify_all();
    // The worker stays to watch over its own result. FinishOpening and DropOpening set bTaken and
    // return it at once; after 5000 ms without either, the opening expires.
    if (m_changed.wait_for(lock, std::chrono::milliseconds(kOpenKeptMs), [&] { return opening.bTaken; })) {
        return;
    }
    // Nobody came for it: the device is not kept claimed.
    opening.bExpired = true;
    // Moved out under the lock but destroyed after it is released, since closing the device may
    // take time and would hold up the caller's thread.
    std::unique_ptr<CSaneHelperClient> pHelper = std::move(opening.pHelper);
    lock.unlock();
    pHelper.reset();
}

// Call it only after WaitForOpening returned true, or the join would wait for the device.
bool CSaneSource::FinishOpening(TW_UINT16& twCondition)
{
    std::unique_ptr<Opening> pOpening;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // bTaken and bExpired are both set under m_lock, so either the opening is taken in time or
        // it has expired, and the test after the join sees which.
        m_pOpening->bTaken = true;
        m_changed.notify_all();
        pOpening = std::move(m_pOpening);
    }
    // Joined without the lock, which the worker needs to wake up. After this its fields can be
    // read freely.
    pOpening->worker.join();
    Opening& opening = *pOpening;
    if (opening.bExpired) {
        twCondition = TWCC_ZAVO_OPENING;  // left just now, its device closed: open it again
        return false;
    }
    twCondition = TWCC_SUCCESS;
    if (!opening.bOpened) {
        twCondition = opening.twCondition;
        Log(opening.strError);
        return false;
    }
    if (!opening.device.strNotes.empty()) {
        Log(opening.device.strNotes);
    }
    m_pHelper = std::move(opening.pHelper);
    m_device = opening.device;
    m_options = std::move(opening.options);
    // The settings it opens with are its defaults; a device that cannot describe them still scans
    // as it is set.
    SourceCapabilities caps;
    // A device whose options were read but cannot be mapped still opens; GetCapabilities then
    // answers TWCC_CAPUNSUPPORTED.
    if (opening.bDescribed && MapSaneCapabilities(m_options, caps)) {
        m_defaults = caps.current;
    } else if (!opening.strDescribeError.empty()) {
        Log(opening.strDescribeError);
        // Other failures to describe are only logged. Silence means that the watchdog ended the
        // helper, so there is no open device left to report.
        if (m_pHelper->WentSilent()) {
            EndHelper();
            twCondition = TWCC_CHECKDEVICEONLINE;
            return false;
        }
    }
    return true;
}

void CSaneSource::DropOpening()
{
    std::unique_ptr<Opening> pOpening;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pOpening = std::move(m_pOpening);
        if (pOpening == nullptr) {
            return;
        }
        pOpening->bTaken = true;  // its worker waits no longer
        m_changed.notify_all();
        // pHelper is null once the opening has expired. One that is done is not killed: its helper
        // is closed with the Opening when this method returns, after the join.
        if (pOpening->pHelper != nullptr && !pOpening->bDone) {
            pOpening->pHelper->Kill();  // a device that does not answer is not waited for
        }
    }
    pOpening->worker.join();
}

bool CSaneSource::DescribeDevice(std::string& strError)
{
    return m_pHelper != nullptr && m_pHelper->DescribeOptions(SaneCapabilityOptions(), m_options, strError);
}

bool CSaneSource::GetCapabilities(SourceCapabilities& caps, TW_UINT16& twCondition)
{
    caps = SourceCapabilities();
    // Current values come from m_options, read again after each change, while the defaults stay
    // those found at opening.
    if (!MapSaneCapabilities(m_options, caps)) {
        twCondition = TWCC_CAPUNSUPPORTED;
        return false;
    }
    caps.defaults = m_defaults;
    return true;
}

bool CSaneSource::ApplySettings(const SourceSettings& settings, TW_UINT16& twCondition)
{
    const SaneOptionList options = SaneOptionsForSettings(m_options, settings);
    // Nothing to set counts as success, even without a helper.
    if (options.empty()) {
        return true;
    }
    std::string strError;
    SaneDeviceState state;
    // A note means that the device refused an option, which is a failure here too: TWCC_BADVALUE
    // when there are only notes, TWCC_OPERATIONERROR when the call itself failed.
    if (m_pHelper == nullptr || !m_pHelper->SetOptions(options, state, strError) || !state.strNotes.empty()) {
        Log(strError.empty() ? state.strNotes : strError);
        twCondition = strError.empty() ? TWCC_BADVALUE : TWCC_OPERATIONERROR;
        // Reads the options again because some may have changed before the refusal. It comes after
        // the log and the condition, as it may overwrite strError.
        DescribeDevice(strError);
        return false;
    }
    m_device.bFeeder = state.bFeeder;
    m_device.nDotsPerInch = state.nDotsPerInch;
    m_device.strMode = state.strMode;
    // Remembered only after full success, so that a replacement helper is not given refused
    // values.
    m_applied.insert(m_applied.end(), options.begin(), options.end());
    if (!DescribeDevice(strError)) {
        Log(strError);
        twCondition = TWCC_OPERATIONERROR;
        return false;
    }
    return true;
}

void CSaneSource::Close()
{
    // Noted before EndHelper clears the pointer: closing a source that holds no helper must not
    // start a spare one.
    const bool bHadHelper = m_pHelper != nullptr;
    EndHelper();
    if (bHadHelper) {
        SaneSpareHelper().Offer(NextHelperSettings());  // ready for the next opening
    }
}

void CSaneSource::EndHelper()
{
    // The scanning thread uses m_pHelper without a lock, so it must be joined before the helper
    // goes.
    StopScanning();
    m_pHelper.reset();  // closes the device and ends the helper, within its bound
}

bool CSaneSource::Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition)
{
    // The earlier thread must be joined first: assigning to a std::thread that is still joinable
    // ends the program.
    StopScanning();
    if (m_pHelper == nullptr || !m_pHelper->IsAlive()) {
        // The watchdog ended the helper of an earlier acquisition: this one gets a fresh one.
        const bool bReplacing = m_pHelper != nullptr;
        std::string strError;
        if (!StartHelper(strError, twCondition)) {
            Log(strError);
            return false;
        }
        if (bReplacing) {
            Log("its SANE helper had ended; a fresh one took its place");
        }
    }
    // A flatbed gives one page whatever was asked. With a feeder, 3 means at most 3 pages, and 0
    // or -1 means until it is empty.
    const int nPages = !m_device.bFeeder ? 1 : nTransferCount > 0 ? nTransferCount : INT_MAX;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Reset before the thread starts, or it would see the m_bStop of the last stop and end at
        // once. m_bScanDone must be false by then too, or WaitForPage would report the end before
        // the first page.
        m_pages.clear();
        m_bScanDone = false;
        m_bStop = false;
    }
    // The thread keeps a pointer to events, which must therefore live until StopScanning has
    // joined it.
    m_scanner = std::thread([this, pEvents = &events, nPages] { ScanPages(pEvents, nPages); });
    return true;
}

void CSaneSource::Disable()
{
    StopScanning();
}

// Returns with the thread joined and the queue empty. Pages scanned but not fetched are lost, and
// m_bScanDone is true, so a later EndPage answers 0 without waiting.
void CSaneSource::StopScanning()
{
    if (!m_scanner.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_bStop = true;
    // Wakes a thread that waits for room in the queue; one busy inside ScanPage is reached by the
    // Cancel below.
    m_changed.notify_all();
    if (!m_bScanDone) {
        // Released for the call, because the scanning thread needs m_lock to finish.
        lock.unlock();
        m_pHelper->Cancel();
        lock.lock();
        // A driver that does not come back from its cancel costs the helper.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(m_config.helper.nCloseMs),
                                [this] { return m_bScanDone; })) {
            lock.unlock();
            Log("the scan did not stop when cancelled; the SANE helper was ended");
            // With its helper gone the page being read fails, which lets the thread run to its end
            // and the join return.
            m_pHelper->Kill();
            lock.lock();
        }
    }
    lock.unlock();
    m_scanner.join();
    lock.lock();
    m_pages.clear();
}

void CSaneSource::ScanPages(IDataSourceEvents* pEvents, int nPages)
{
    // One writer for the acquisition: what it keeps for a page serves the next one too.
    CSaneDibWriter writer([pEvents](std::size_t nBytes) { return pEvents->AllocateImage(nBytes); });
    bool bReported = false;
    for (int i = 0; i < nPages; ++i) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The page being transferred counts until EndPage removes it: with 2 in the queue the
            // scanner pauses, and it goes on when one is ended.
            m_changed.wait(lock, [this] { return m_bStop || m_pages.size() < kPagesAhead; });
            if (m_bStop) {
                break;
            }
        }
        std::string strError;
        writer.StartPage(m_device.nDotsPerInch);
        ScanTracePoint("source: page asked");
        SanePageResult eResult = m_pHelper->ScanPage(writer, strError);
        // An empty feeder is an error only for the first page, which is queued as a failure; after
        // at least one page it is the normal end.
        if (eResult == SanePageResult::NoDocs && i > 0) {
            break;  // the feeder is empty: the acquisition is complete
        }
        Page page;
        if (eResult == SanePageResult::Page) {
            // A page that cannot be finished is queued as Failed, but eResult stays Page, so the
            // loop goes on to the next sheet. A failed scan ends the loop.
            if (!writer.FinishPage(page.dib, page.info, strError)) {
                page.bFailed = true;
                Log("the page cannot be handed over: " + strError);
            } else {
                ResetNotes();  // the device works: a later failure is a new episode
            }
        } else {
            page.bFailed = true;
            page.eFailure = FailureOf(eResult, m_pHelper->WentSilent());
            if (eResult == SanePageResult::NoDocs) {
                Log("the document feeder is empty");
            } else if (!(eResult == SanePageResult::Cancelled && m_bStop)) {
                Log(strError);
            }
        }
        if (i == nPages - 1) {
            writer.ReleaseBuffers();  // a flatbed's only page: nothing to keep for
        }
        bool bFirst = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The stop may have come while the page was read; it is dropped, as nobody will fetch
            // it.
            if (m_bStop) {
                break;
            }
            m_pages.push_back(std::move(page));
            // The application is told once per acquisition, for the first page or its failure; it
            // learns of later pages through EndPage.
            bFirst = !bReported;
            bReported = true;
            m_changed.notify_all();
        }
        if (bFirst) {
            ScanTracePoint("source: transfer ready");
            // Called without m_lock: a handler that goes straight on to GetImageInfo would
            // otherwise block on it for good.
            pEvents->TransferReady();
        }
        if (eResult != SanePageResult::Page) {
            break;
        }
    }
    // Ends SANE's batch (a flatbed's page, a feeder's last one); harmless after a failure.
    m_pHelper->Cancel();
    if (writer.ReleaseBuffers()) {
        ReturnFreeMemory();  // kept frames lived on the heap
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Set last, after the final use of m_pHelper, so that StopScanning's timed wait covers the
    // closing Cancel as well.
    m_bScanDone = true;
    m_changed.notify_all();
}

// Pages still queued after the scan ended are served first; false comes only when the queue is
// empty and no page will follow. Without an acquisition m_bScanDone is true, so it does not block.
bool CSaneSource::WaitForPage(std::unique_lock<std::mutex>& lock)
{
    // Each step of the scanning thread is bounded by the helper's watchdog.
    m_changed.wait(lock, [this] { return !m_pages.empty() || m_bScanDone; });
    return !m_pages.empty();
}

// Accepts any count unchanged; the page limit is set in Enable, from the count given there.
bool CSaneSource::AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual)
{
    nActual = nRequested;
    return true;
}

// Waits for the page but leaves it queued for TransferImage. A failed page also returns true, with
// a size of -1, so that the application goes on to the transfer and gets the reason there.
bool CSaneSource::GetImageInfo(TW_IMAGEINFO& info)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!WaitForPage(lock)) {
        return false;
    }
    const Page& page = m_pages.front();
    std::memset(&info, 0, sizeof(info));
    info.XResolution.Whole = static_cast<TW_INT16>(m_device.nDotsPerInch);
    info.YResolution.Whole = static_cast<TW_INT16>(m_device.nDotsPerInch);
    info.Compression = TWCP_NONE;
    if (page.bFailed) {
        // Described as unknown; its transfer fails.
        info.ImageWidth = -1;
        info.ImageLength = -1;
        return true;
    }
    info.ImageWidth = page.info.nWidth;
    info.ImageLength = page.info.nHeight;
    info.SamplesPerPixel = static_cast<TW_INT16>(page.info.nSamplesPerPixel);
    for (int i = 0; i < page.info.nSamplesPerPixel; ++i) {
        info.BitsPerSample[i] = static_cast<TW_INT16>(page.info.nBitsPerSample);
    }
    info.BitsPerPixel = static_cast<TW_INT16>(page.info.nBitsPerPixel);
    // Colour is tested first; a page that is neither colour nor line art is grey.
    info.PixelType = page.info.bColour ? TWPT_RGB : page.info.bLineArt ? TWPT_BW : TWPT_GRAY;
    return true;
}

TransferResult CSaneSource::TransferImage(CImageBlock& dib)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!WaitForPage(lock)) {
        return TransferResult::Failed;
    }
    Page& page = m_pages.front();
    if (page.bFailed || !page.dib.IsValid()) {
        return page.bFailed ? page.eFailure : TransferResult::Failed;
    }
    // Only the image leaves; the entry stays at the front, taking its place in the queue, until
    // EndPage.
    dib = std::move(page.dib);
    return TransferResult::Done;
}

// Ends the front page and blocks until the next is known or the scan is over. With 2 pages queued
// it returns 1 if the scan is done and -1 if it still runs, as the number left is then unknown.
// After a -1 the next call can still answer 0.
int CSaneSource::EndPage()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_pages.empty()) {
        m_pages.pop_front();
        m_changed.notify_all();
    }
    if (!WaitForPage(lock)) {
        return 0;
    }
    return m_bScanDone ? static_cast<int>(m_pages.size()) : -1;
}

void CSaneSource::DiscardPages()
{
    // Ends the whole acquisition, not just the queued pages; more pages need a new Enable.
    StopScanning();
}
