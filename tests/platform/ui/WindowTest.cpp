/*
 * Drives windows from other threads to show where their messages are handled. One test sends and
 * posts to a window owned by a second thread, then ends that thread with WM_QUIT; the other runs
 * an application whose exit command is queued before its loop starts. The first test waits for an
 * event before it touches the window, and for the thread's end before it expects the window to be
 * gone.
 */
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class CEchoWnd : public CWnd {
public:
    std::atomic<int> commands{0};
    std::thread::id handledOn;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 1) {
            // Not atomic: the test reads it only after SendMessage has returned, when this write
            // is over.
            handledOn = std::this_thread::get_id();
            return static_cast<LRESULT>(wParam) * 2;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    bool OnCommand(WPARAM wParam, LPARAM) override
    {
        // The id is in the low word of wParam; any other id is answered false and leaves the
        // counter alone.
        if (LOWORD(wParam) == 42) {
            ++commands;
            return true;
        }
        return false;
    }
};

class CEchoThread : public CWinThread {
public:
    CEchoWnd* pWnd = nullptr;
    CEvent evtReady{true, false};
    BOOL InitInstance() override
    {
        // Made here, on the new thread, so that this thread's loop handles its messages. The event
        // is set last: once it is signalled, pWnd and its handle can be read from outside.
        pWnd = new CEchoWnd();
        pWnd->CreateWnd("echo");
        m_pMainWnd = pWnd;
        evtReady.SetEvent();
        return TRUE;
    }
    int ExitInstance() override
    {
        // A window can be destroyed only by the thread that made it, and before the object its
        // messages go to is deleted.
        pWnd->DestroyWindow();
        delete pWnd;
        return 0;
    }
};

}  // namespace

TEST(Window, SendMessageRunsOnTheWindowsThreadAndPostedCommandsArrive)
{
    CEchoThread thread;
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_EQ(WaitForSingleObject(thread.evtReady, 5000), WAIT_OBJECT_0);
    // Copied while the object lives: the last check needs the handle after ExitInstance has
    // deleted pWnd.
    HWND hWnd = thread.pWnd->GetSafeHwnd();

    EXPECT_EQ(SendMessage(hWnd, WM_USER + 1, 21, 0), 42);
    EXPECT_NE(thread.pWnd->handledOn, std::this_thread::get_id());

    ASSERT_TRUE(PostMessage(hWnd, WM_COMMAND, 42, 0));
    SendMessage(hWnd, WM_NULL, 0, 0);  // handled after the posted command: queue order
    EXPECT_EQ(thread.pWnd->commands.load(), 1);

    // WM_QUIT posted to the window ends its thread's loop.
    ASSERT_TRUE(PostMessage(hWnd, WM_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(thread.GetEndEvent(), 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(PostMessage(hWnd, WM_COMMAND, 42, 0));  // the window is gone
}

TEST(Window, DestroyingTheMainFrameEndsTheApplicationLoop)
{
    struct CApp : CWinApp {
        CFrameWnd frame;
        BOOL InitInstance() override
        {
            frame.CreateWnd("frame");
            m_pMainWnd = &frame;
            // ID_APP_EXIT reaches the application through the frame and closes the frame.
            PostMessage(frame.GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0);
            return TRUE;
        }
        // 3 differs from the initial -1 and from a plain 0, so the final check shows that
        // RunApplication hands this value on.
        int ExitInstance() override { return 3; }
    };
    std::atomic<int> result{-1};
    // The application is built, run and destroyed on this one thread, which therefore owns the
    // frame and its queue.
    std::thread t([&]() {
        CApp app;
        result = app.RunApplication();
    });
    t.join();
    EXPECT_EQ(result.load(), 3);
}
