#pragma once
// The manager's side of one zavo-sane-helper process: starts it, asks it for the device list,
// opens a device and receives pages. Every wait for the helper is bounded by the watchdog: a
// helper that makes no progress within it is killed (SIGKILL, reaped) and the call fails, so a
// driver that hangs never holds the manager. A killed helper stays dead; the caller starts a new
// client for the next acquisition.
#include "platform/process/posix/HelperProcess.h"
#include "twain/sane/posix/SaneOptionInfo.h"
#include "platform/process/posix/SharedMemory.h"
#include "twain/sane/posix/SaneProtocol.h"

#include <atomic>
#include <utility>
#include <string>
#include <vector>

// The helper's file name; it lives beside the manager library.
constexpr const char* kSaneHelperFileName = "zavo-sane-helper";

// SANE options set when a device is opened: option name and value, in order.
using SaneOptionList = std::vector<std::pair<std::string, std::string>>;

struct SaneHelperSettings {
    std::string strHelperPath;
    int nWatchdogMs = 60000;  // longest silence of a working helper
    // Longest silence of a device that has not moved yet (opened, its options described or set):
    // one that does not answer then fails its request early and holds the requests for other
    // devices, served after it, no longer (at most nWatchdogMs).
    int nOpenWatchdogMs = 10000;
    int nCloseMs = 3000;  // longest a closing helper may take before it is killed
    std::string strTestHang;  // tests only: the request at which the helper stops answering
    bool bShareRing = true;  // false: a page's bytes come through the channel as Data (for tests)
    int nSpareMs = 0;  // a helper started ahead for the next opening is kept this long (0: none)
};

// What Open found out about the device.
struct SaneDeviceState {
    bool bFeeder = false;  // the source option names a document feeder
    int nDotsPerInch = 0;  // 0: unknown
    std::string strMode;
    std::string strNotes;  // options that could not be set, and why
};

// Where the frames of a page go while they arrive: the data of a frame is received straight
// into the memory the sink names, not into a message first.
class ISaneFrameSink {
public:
    virtual ~ISaneFrameSink() = default;
    virtual void BeginFrame(const SaneFrameParams& params) = 0;
    // Memory for the frame's next bytes: pieces (at most nMaxPieces) that hold between one and
    // nBytes bytes; returns how many.
    virtual std::size_t NextPieces(std::size_t nBytes, ChannelPiece* pPieces, std::size_t nMaxPieces,
                                   std::size_t& nPieces) = 0;
    // The pieces of the last NextPieces are filled.
    virtual void Received(std::size_t nBytes) = 0;
};

enum class SanePageResult {
    Page,  // frames hold one page
    NoDocs,  // the feeder is empty
    Failed,  // SANE reported an error, or the helper broke or went silent
    Cancelled,
    Jammed,  // the feeder jammed
    CoverOpen,
    Busy,  // the device is in use elsewhere
};

class CSaneHelperClient {
public:
    explicit CSaneHelperClient(SaneHelperSettings settings);
    ~CSaneHelperClient();  // Close()
    CSaneHelperClient(const CSaneHelperClient&) = delete;
    CSaneHelperClient& operator=(const CSaneHelperClient&) = delete;

    bool Start(std::string& strError);
    // Lends a helper that will read pages the shared ring for their bytes; best right after Start,
    // while the helper loads (the first page lends it otherwise). Without memory for it the pages
    // come as Data.
    bool LendRing(std::string& strError);
    bool ListDevices(std::vector<SaneDeviceEntry>& devices, std::string& strError);
    bool OpenDevice(const std::string& strName, const SaneOptionList& options, SaneDeviceState& state,
                    std::string& strError);
    // The open device's options of those names, in order.
    bool DescribeOptions(const std::vector<std::string>& names, std::vector<SaneOptionInfo>& options,
                         std::string& strError);
    // Sets options of the open device; state as after opening, its notes naming what was refused.
    bool SetOptions(const SaneOptionList& options, SaneDeviceState& state, std::string& strError);
    // Scans one page into the sink; the frames of a three-pass page arrive one after the other.
    SanePageResult ScanPage(ISaneFrameSink& sink, std::string& strError);
    // From another thread while ScanPage runs: asks SANE to stop the page.
    void Cancel();
    // Closes the device and ends the helper, killing it when it does not go within nCloseMs.
    void Close();
    void Kill();
    bool IsAlive() const { return m_process.IsRunning() && !m_bBroken.load(); }
    // Whether the watchdog ended the helper (it made no progress within WatchdogSeconds).
    bool WentSilent() const { return m_bWentSilent; }
    // SANE's status in the helper's last Error answer (0: none yet): kSaneStatusDeviceBusy after an
    // opening that found the device in use elsewhere.
    std::int32_t GetLastStatus() const { return m_nLastStatus; }
    // False once the helper has ended by itself (it has closed the channel).
    bool IsConnected() const { return m_process.IsConnected(); }
    int GetPid() const { return m_process.GetPid(); }
    // Slots of the shared ring drained so far (for checks): 0 while pages come as Data.
    std::size_t GetSlotsDrained() const { return m_nSlotsDrained; }

private:
    // For its life the watchdog's bound is nOpenWatchdogMs (a request before the device moves).
    class BeforeMoving {
    public:
        explicit BeforeMoving(CSaneHelperClient& client);
        ~BeforeMoving();
        BeforeMoving(const BeforeMoving&) = delete;
        BeforeMoving& operator=(const BeforeMoving&) = delete;

    private:
        CSaneHelperClient& m_client;
    };

    // Receives the next message; on silence past the watchdog or a broken channel the helper is
    // killed and the reason is in strError.
    bool Receive(std::vector<std::uint8_t>& message, std::string& strError);
    // The same in parts: a message's length, then its bytes.
    bool ReceiveLength(std::uint32_t& nLength, std::string& strError);
    bool ReceiveBytes(const ChannelPiece* pPieces, std::size_t nPieces, std::string& strError);
    // Kills the helper when r is not Ok, with the reason in strError.
    bool CheckReceived(ChannelResult r, std::string& strError);
    // A descriptor (-1: none) goes along with the message.
    bool Send(const std::vector<std::uint8_t>& message, std::string& strError, int nDescriptor = -1);
    // "SANE status N (text)" of an Error answer; keeps N as the last status.
    std::string DescribeError(CSaneMessageReader& reader);
    // Receives the Opened answer to an Open or SetOptions request.
    bool ReceiveOpened(const char* pszWhat, SaneDeviceState& state, std::string& strError);
    // Adds a frame's next bytes to the page's count; false (the helper killed) past the limit.
    bool CountPageBytes(std::size_t nBytes, std::size_t& nTotal, std::string& strError);
    // Takes a Filled slot's bytes into the sink and gives the slot back.
    bool DrainSlot(CSaneMessageReader& reader, ISaneFrameSink& sink, std::size_t& nTotal, std::string& strError);

    SaneHelperSettings m_settings;
    CHelperProcess m_process;
    std::atomic<bool> m_bBroken{false};
    bool m_bWentSilent = false;
    std::int32_t m_nLastStatus = 0;
    int m_nBoundMs = 0;  // the watchdog's bound now: nWatchdogMs, or nOpenWatchdogMs before moving
    bool m_bClosed = false;
    bool m_bRingOffered = false;
    CSharedMemory m_ring;  // mapped read-only: only the helper writes to it
    SaneRingShape m_ringShape;
    std::int32_t m_nNextSlot = 0;
    std::size_t m_nSlotsDrained = 0;
};
