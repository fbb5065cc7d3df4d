// zavo-scan32.exe: a 32-bit helper that zavo.exe starts to reach the machine's 32-bit TWAIN
// manager and its sources (most vendors' drivers, and WIA devices through Windows' bridge). Its
// one window's thread holds the TWAIN session and pumps the messages the sources need; a
// reader thread takes zavo.exe's requests off the channel and hands them to that thread, so a
// driver that hangs holds only this process, which zavo.exe then ends and replaces.
#include "modules/scan/scan32/win32/Scan32Session.h"
#include "platform/process/Process.h"
#include "platform/Waitable.h"
#include "platform/process/win32/HelperProcess.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kRequestArrived = 0x0401;  // the first numbers a program may give its own messages
constexpr UINT kChannelGone = 0x0402;
// A reply that cannot leave within this time finds zavo.exe gone or stuck: the helper ends.
constexpr int kReplyTimeoutMs = 30000;
// Once zavo.exe has gone, the session's thread is given this long to close its source; one hung
// in a driver does not keep the helper alive.
constexpr DWORD kEndGraceMs = 3000;

class CScan32Window : public CWnd {
public:
    explicit CScan32Window(NativeHandle hChannel)
        : m_hChannel(hChannel), m_session([this](const std::vector<std::uint8_t>& reply) { Reply(reply); },
                                          [this](std::vector<std::uint8_t>& request) { return Await(request); })
    { }

    void Queue(std::vector<std::uint8_t> request)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(std::move(request));
        }
        m_arrived.notify_one();
    }

    void ChannelGone()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bGone = true;
        }
        m_arrived.notify_one();
    }

    CScan32Session& Session() { return m_session; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CREATE: m_session.LoadManager(GetSafeHwnd()); return 0;
        case WM_DESTROY: m_session.UnloadManager(); return CWnd::WindowProc(message, wParam, lParam);
        case kRequestArrived: TakeRequests(); return 0;
        case kChannelGone: PostQuitMessage(0); return 0;
        default: return CWnd::WindowProc(message, wParam, lParam);
        }
    }

private:
    void TakeRequests()
    {
        for (;;) {
            std::vector<std::uint8_t> request;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_requests.empty()) {
                    return;
                }
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
            m_session.HandleRequest(request);
        }
    }

    // A page's hand-over waits on this thread, inside the source's transfer, for zavo.exe's word.
    bool Await(std::vector<std::uint8_t>& request)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_arrived.wait_for(guard, std::chrono::milliseconds(kReplyTimeoutMs),
                                [this] { return m_bGone || !m_requests.empty(); }) ||
            m_requests.empty()) {
            // Past its time zavo.exe no longer agrees with us where the scan is: this helper ends
            // once the source is closed, and the next request starts a fresh one.
            PostQuitMessage(1);
            return false;
        }
        request = std::move(m_requests.front());
        m_requests.pop_front();
        return true;
    }

    void Reply(const std::vector<std::uint8_t>& reply)
    {
        if (SendChannelMessage(m_hChannel, reply, kReplyTimeoutMs) != ChannelResult::Ok) {
            PostQuitMessage(1);
        }
    }

    NativeHandle m_hChannel;
    CScan32Session m_session;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::vector<std::uint8_t>> m_requests;
    bool m_bGone = false;
};

}  // namespace

int main(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    const NativeHandle hChannel = AdoptHelperChannel(GetCommandLineArgs());
    if (hChannel == kNoNativeHandle) {
        return 2;  // started by hand, not by zavo.exe
    }
    CScan32Window window(hChannel);
    if (!window.CreateWnd("Zavo 32-bit scanning")) {
        return 3;
    }
    const HWND hWnd = window.GetSafeHwnd();
    CEvent evtLoopEnded(true, false);
    std::thread reader([&window, &evtLoopEnded, hChannel, hWnd]() {
        for (;;) {
            std::vector<std::uint8_t> request;
            if (ReceiveChannelMessage(hChannel, request, -1) != ChannelResult::Ok) {
                window.ChannelGone();
                PostMessage(hWnd, kChannelGone, 0, 0);
                if (WaitForSingleObject(evtLoopEnded, kEndGraceMs) != WAIT_OBJECT_0) {
                    EndProcessNow(1);
                }
                return;
            }
            window.Queue(std::move(request));
            PostMessage(hWnd, kRequestArrived, 0, 0);
        }
    });
    MSG msg;
    while (GetMessage(msg)) {
        window.Session().HandleWindowMessage(msg);
        DispatchMessage(msg);
    }
    window.DestroyWindow();
    evtLoopEnded.SetEvent();
    // The reader may wait in a read that only zavo.exe's end can finish: the process ends here.
    reader.detach();
    EndProcessNow(static_cast<int>(msg.wParam));
}
