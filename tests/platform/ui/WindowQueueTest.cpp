// Message queue semantics every form of the windows must keep (Linux's queues and the system's on
// Windows): posting order, messages to windows that are gone, timers, WM_QUIT and the queue's
// waitable. Each case runs on a thread of its own, so every thread starts with an empty queue.
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr UINT kNote = WM_USER + 7;

// Writes down what it handles, as "message:wParam".
class CRecordingWnd : public CWnd {
public:
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::function<void(UINT, WPARAM)> onMessage;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kNote || message == WM_TIMER) {
            seen.emplace_back(message, wParam);
            if (onMessage) onMessage(message, wParam);
            return static_cast<LRESULT>(wParam) + 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

void OnOwnThread(const std::function<void()>& body)
{
    std::thread(body).join();
}

// Runs the calling thread's loop until WM_QUIT; returns its exit code.
int RunLoop()
{
    MSG msg;
    while (GetMessage(msg)) {
        DispatchMessage(msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

TEST(WindowQueue, PostedMessagesArriveInOrderAndWmQuitComesAfterThem)
{
    OnOwnThread([] {
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateWnd("order"));
        for (WPARAM i = 1; i <= 5; ++i) {
            ASSERT_TRUE(PostMessage(wnd.GetSafeHwnd(), kNote, i, 0));
        }
        PostQuitMessage(7);
        EXPECT_EQ(RunLoop(), 7);
        std::vector<std::pair<UINT, WPARAM>> expected;
        for (WPARAM i = 1; i <= 5; ++i) expected.emplace_back(kNote, i);
        EXPECT_EQ(wnd.seen, expected);
    });
}

TEST(WindowQueue, SentFromAnotherThreadItRunsAfterWhatThatThreadPostedBefore)
{
    CEvent evtReady{true, false};
    HWND hWnd = HWND_NONE;
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::thread owner([&] {
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateWnd("sent"));
        hWnd = wnd.GetSafeHwnd();
        evtReady.SetEvent();
        RunLoop();
        seen = wnd.seen;
    });
    ASSERT_EQ(WaitForSingleObject(evtReady, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(PostMessage(hWnd, kNote, 1, 0));
    ASSERT_TRUE(PostMessage(hWnd, kNote, 2, 0));
    EXPECT_EQ(SendMessage(hWnd, kNote, 3, 0), 4);
    ASSERT_TRUE(PostMessage(hWnd, WM_QUIT, 0, 0));
    owner.join();
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{kNote, 1}, {kNote, 2}, {kNote, 3}}));
}

TEST(WindowQueue, MessagesToAWindowThatIsGoneAreDropped)
{
    OnOwnThread([] {
        auto pWnd = std::make_unique<CRecordingWnd>();
        CRecordingWnd other;
        ASSERT_TRUE(pWnd->CreateWnd("gone"));
        ASSERT_TRUE(other.CreateWnd("stays"));
        const HWND hGone = pWnd->GetSafeHwnd();
        ASSERT_TRUE(PostMessage(hGone, kNote, 1, 0));  // waiting when the window goes
        EXPECT_TRUE(pWnd->DestroyWindow());
        EXPECT_FALSE(pWnd->DestroyWindow());
        EXPECT_EQ(pWnd->GetSafeHwnd(), HWND_NONE);
        EXPECT_FALSE(PostMessage(hGone, kNote, 2, 0));
        EXPECT_EQ(SendMessage(hGone, kNote, 3, 0), 0);
        EXPECT_EQ(CWnd::FromHandle(hGone), nullptr);
        EXPECT_EQ(CWnd::FromHandle(other.GetSafeHwnd()), &other);
        ASSERT_TRUE(PostMessage(other.GetSafeHwnd(), kNote, 4, 0));
        PostQuitMessage(0);
        RunLoop();
        EXPECT_TRUE(pWnd->seen.empty());
        EXPECT_EQ(other.seen, (std::vector<std::pair<UINT, WPARAM>>{{kNote, 4}}));
    });
}

TEST(WindowQueue, ASenderToAThreadThatEndsWithoutTakingItGetsZero)
{
    CEvent evtReady{true, false};
    HWND hWnd = HWND_NONE;
    std::thread owner([&] {
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateWnd("never pumps"));
        hWnd = wnd.GetSafeHwnd();
        evtReady.SetEvent();
        // The sent message makes the queue readable; the thread ends without taking it.
        EXPECT_EQ(WaitForSingleObject(GetCurrentThreadQueueWaitable(), 5000), WAIT_OBJECT_0);
    });
    ASSERT_EQ(WaitForSingleObject(evtReady, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(SendMessage(hWnd, kNote, 41, 0), 0);
    owner.join();
}

TEST(WindowQueue, TheQueuesWaitableIsReadableWhileAMessageWaits)
{
    OnOwnThread([] {
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateWnd("waitable"));
        CWaitable& ready = GetCurrentThreadQueueWaitable();
        MSG msg;
        EXPECT_FALSE(PeekMessage(msg));
        EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT);
        ASSERT_TRUE(PostMessage(wnd.GetSafeHwnd(), kNote, 1, 0));
        ASSERT_TRUE(PostMessage(wnd.GetSafeHwnd(), kNote, 2, 0));
        EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);
        ASSERT_TRUE(PeekMessage(msg));
        EXPECT_EQ(msg.wParam, 1u);
        EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);  // the second still waits
        EXPECT_TRUE(PumpWaitingMessages());
        EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT);
        EXPECT_EQ(wnd.seen, (std::vector<std::pair<UINT, WPARAM>>{{kNote, 2}}));

        // WM_QUIT ends a pump and stays for the thread's own loop.
        ASSERT_TRUE(PostMessage(wnd.GetSafeHwnd(), kNote, 3, 0));
        PostQuitMessage(5);
        EXPECT_FALSE(PumpWaitingMessages());
        EXPECT_EQ(RunLoop(), 5);
        EXPECT_EQ(wnd.seen.size(), 2u);
    });
}

TEST(WindowQueue, TimersPostWmTimerToTheirWindowUntilKilled)
{
    OnOwnThread([] {
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateWnd("timers"));
        int nTicks = 0;
        wnd.onMessage = [&](UINT message, WPARAM wParam) {
            if (message == WM_TIMER && wParam == 2 && ++nTicks == 3) {
                EXPECT_TRUE(wnd.KillTimer(2));
                EXPECT_FALSE(wnd.KillTimer(2));
                PostQuitMessage(0);
            }
        };
        // Killed before the loop ever runs: it never comes.
        ASSERT_TRUE(wnd.SetTimer(1, 1));
        EXPECT_TRUE(wnd.KillTimer(1));
        ASSERT_TRUE(wnd.SetTimer(2, 10));
        // Ends the loop if the timer never comes.
        CRecordingWnd guard;
        ASSERT_TRUE(guard.CreateWnd("guard"));
        guard.onMessage = [&](UINT message, WPARAM) {
            if (message == WM_TIMER) {
                ADD_FAILURE() << "the timer did not come within 5 s";
                PostQuitMessage(1);
            }
        };
        ASSERT_TRUE(guard.SetTimer(9, 5000));
        EXPECT_EQ(RunLoop(), 0);
        EXPECT_EQ(wnd.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_TIMER, 2}, {WM_TIMER, 2}, {WM_TIMER, 2}}));

        // A window's timers go with it; another thread cannot set one.
        ASSERT_TRUE(wnd.SetTimer(3, 1));
        bool bOtherThread = true;
        std::thread([&] { bOtherThread = wnd.SetTimer(4, 1); }).join();
        EXPECT_FALSE(bOtherThread);
        EXPECT_TRUE(wnd.DestroyWindow());
        EXPECT_FALSE(wnd.SetTimer(5, 1));
        EXPECT_FALSE(wnd.KillTimer(3));
    });
}
