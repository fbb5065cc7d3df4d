#pragma once
// zavo-sane-helper's work: SANE itself, run in a process of its own so that a driver that hangs
// or crashes cannot take Zavo with it. It answers the manager's requests on its channel (see
// twain/sane/posix/SaneProtocol.h) with one device open at a time. A page is read on a thread of its
// own, so a cancel can reach SANE while a read waits; cancel and close never run at once.
// A page's bytes go into the manager's shared ring when it has lent one: the reading thread
// waits for a free slot, and the channel's reader gives slots back as the manager drains them.
#include "platform/process/posix/SharedMemory.h"
#include "twain/sane/posix/SaneProtocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CSaneHelper {
public:
    // strTestHang (tests only): the request ("list", "open", "describe" or "start") from which on the
    // helper stops answering, as a hanging driver would.
    CSaneHelper(int fdChannel, std::string strTestHang);
    ~CSaneHelper();
    CSaneHelper(const CSaneHelper&) = delete;
    CSaneHelper& operator=(const CSaneHelper&) = delete;

    // Serves requests until the channel ends; returns the process's exit code.
    int Run();

private:
    bool Reply(const std::vector<std::uint8_t>& message);
    // A Data message, sent from the read buffer as it is.
    bool ReplyData(const std::uint8_t* pData, std::size_t nLength);
    void ReplyError(int nStatus);
    bool Hangs(const char* pszRequest);
    void OnList();
    void OnOpen(const std::string& strName, const std::vector<std::pair<std::string, std::string>>& options);
    // Reports the state as Opened does, with notes on the options refused.
    void OnSetOptions(const std::vector<std::pair<std::string, std::string>>& options);
    void OnDescribe(const std::vector<std::pair<std::string, std::string>>& names);
    void OnStart();
    void OnCancel();
    void OnRing(CSaneMessageReader& reader, int fdMemory);
    void OnDrained();
    // The slot the next bytes go to, once the manager has drained it; null when the helper ends.
    std::uint8_t* WaitForSlot();
    bool ReplyFilled(std::size_t nBytes);
    // Wakes a reading thread that waits for a slot, for good.
    void StopWaiting();
    void ScanPage();
    void EndBatch();
    void CloseDevice();

    int m_fd;
    std::string m_strTestHang;
    bool m_bHung = false;
    void* m_hDevice = nullptr;  // SANE_Handle
    std::mutex m_sendLock;
    std::mutex m_deviceLock;  // cancel and close
    std::thread m_scan;
    std::vector<std::uint8_t> m_readBuffer;  // the scanning thread's, without a ring

    CSharedMemory m_ring;
    SaneRingShape m_ringShape;
    std::mutex m_ringLock;
    std::condition_variable m_ringChanged;
    std::uint64_t m_nFilled = 0;  // slots announced, ever
    std::uint64_t m_nDrained = 0;  // slots given back, ever
    bool m_bStopWaiting = false;
};
