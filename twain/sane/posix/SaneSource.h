#pragma once
// One SANE device as a TWAIN data source. Opening it starts a zavo-sane-helper process and opens
// the device there; enabling it starts a thread that has the helper scan page after page (one
// for a flatbed, until the feeder is empty for a feeder), each received into the application's
// memory block it is handed over in (twain/sane/posix/SaneDibWriter.h). The
// application is told that images are ready once the first page (or its failure) is known; each
// later page is waited for when the application moves on. A helper that the watchdog ended fails
// the page it was reading; the next opening starts a fresh one.
// Its capabilities are the device's options as the helper describes them at opening and after
// every change (twain/sane/posix/SaneCapabilities.h); the settings the application chooses are set as
// options, and every opening starts from the device's own settings again.
#include "twain/DataSource.h"
#include "twain/sane/posix/SaneHelperClient.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct SaneSourceConfig {
    std::string strProductName;  // as listed, unique within the 33 characters reported
    std::string strFullName;  // "VENDOR MODEL" whole
    std::string strDeviceName;  // SANE's name, e.g. "test:0"
    std::string strVendor;
    std::string strModel;
    SaneOptionList options;  // set at every opening
    SaneHelperSettings helper;
};

class CSaneSource : public IDataSource {
public:
    explicit CSaneSource(SaneSourceConfig config);
    ~CSaneSource() override;

    void Describe(TW_IDENTITY& identity) const override;
    std::string GetProductName() const override { return m_config.strProductName; }
    std::string GetFullName() const override
    {
        return m_config.strFullName.empty() ? m_config.strProductName : m_config.strFullName;
    }
    std::string GetSaneName() const override { return m_config.strDeviceName; }
    bool Open(TW_UINT16& twCondition) override;
    // Waits kOpenPatienceMs for the device; one slower goes on opening on a thread of its own
    // (within the helper's bound before moving) and is taken up by a later call.
    bool OpenOrDefer(TW_UINT16& twCondition) override;
    bool IsOpening() const override;
    void SetNoteSink(TW_LOGPROC pfnLog) override { m_pfnLog.store(pfnLog); }
    void Close() override;
    bool Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition) override;
    void Disable() override;
    bool GetCapabilities(SourceCapabilities& caps, TW_UINT16& twCondition) override;
    bool ApplySettings(const SourceSettings& settings, TW_UINT16& twCondition) override;
    bool AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual) override;
    bool GetImageInfo(TW_IMAGEINFO& info) override;
    TransferResult TransferImage(CImageBlock& dib) override;
    int EndPage() override;
    void DiscardPages() override;

    const SaneSourceConfig& GetConfig() const { return m_config; }
    // The helper process of the open device, for checks; -1 when none runs.
    int GetHelperPid() const;

private:
    struct Page {
        bool bFailed = false;
        TransferResult eFailure = TransferResult::Failed;  // why, when bFailed
        SanePageInfo info;
        CImageBlock dib;
    };

    // An opening of the device (opened, its options described) on a thread of its own; an opening
    // nobody takes up within kOpenKeptMs of its end closes the device again.
    struct Opening {
        std::unique_ptr<CSaneHelperClient> pHelper;
        std::thread worker;
        bool bDone = false;  // under m_lock, as the rest
        bool bTaken = false;
        bool bExpired = false;
        bool bOpened = false;
        TW_UINT16 twCondition = TWCC_SUCCESS;  // why not opened
        std::string strError;
        SaneDeviceState device;
        std::vector<SaneOptionInfo> options;
        bool bDescribed = false;
        std::string strDescribeError;
    };

    // The settings of the source's next helper.
    SaneHelperSettings NextHelperSettings() const;
    // The spare helper or one started now, for the next opening.
    std::unique_ptr<CSaneHelperClient> NewHelper(std::string& strError);
    // Starts an opening (bNew) unless one is under way; false (with why) when no helper could start.
    bool BeginOpening(bool& bNew, TW_UINT16& twCondition);
    void RunOpening(Opening& opening, SaneOptionList options);
    // Takes up the finished opening: the device's helper, state and options.
    bool FinishOpening(TW_UINT16& twCondition);
    // Waits for the opening's end, at most until the deadline when bounded; true once it ended.
    bool WaitForOpening(std::unique_lock<std::mutex>& lock, int nMs);
    // Ends an opening that runs (its helper killed) or was left (its helper closed).
    void DropOpening();
    // Takes the spare helper (twain/sane/posix/SaneSpareHelper.h) or starts one, and opens the device.
    // On failure twCondition says why in the page's terms: TWCC_CHECKDEVICEONLINE when the device
    // did not answer (the watchdog ended its helper), TWCC_MAXCONNECTIONS when it is in use elsewhere.
    bool StartHelper(std::string& strError, TW_UINT16& twCondition);
    // Reads the device's options for its capabilities again.
    bool DescribeDevice(std::string& strError);
    void EndHelper();
    void ScanPages(IDataSourceEvents* pEvents, int nPages);
    // Waits for the first queued page; false when the acquisition has none left.
    bool WaitForPage(std::unique_lock<std::mutex>& lock);
    void StopScanning();
    // A note for the application's log, once an episode: the same note again is left out until
    // the device has worked again (ResetNotes).
    void Log(const std::string& strText);
    void ResetNotes();

    SaneSourceConfig m_config;
    std::unique_ptr<CSaneHelperClient> m_pHelper;
    std::unique_ptr<Opening> m_pOpening;  // touched by the caller's thread; its fields under m_lock
    SaneDeviceState m_device;
    bool m_bHelperStarted = false;
    // The device's options as last described, the settings it opened with, and the options the
    // application set since (a helper started again for an acquisition sets them again).
    std::vector<SaneOptionInfo> m_options;
    SourceSettings m_defaults;
    SaneOptionList m_applied;

    std::atomic<TW_LOGPROC> m_pfnLog{nullptr};
    std::mutex m_lockNotes;
    std::string m_strLastNote;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Page> m_pages;  // scanned, not yet ended
    bool m_bScanDone = true;  // the thread will add no page
    bool m_bStop = false;
    std::thread m_scanner;
};
