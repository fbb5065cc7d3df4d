#include "platform/ui/gtk/posix/GtkBackend.h"

#include "app/ZavoAppAboutDlg.h"
#include "platform/ui/Dialog.h"
#include "tests/support/ChildProcess.h"

#include "tests/desktop/X11Tool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

// The GTK backend on a virtual display of the test's own. GTK starts once per process, so one
// display and one backend serve every test; the test's main thread is the user-interface thread.
namespace {

std::string Which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    return std::string();
}

std::string ArtifactDir()
{
#ifdef ZAVO_ARTIFACT_DIR
    return ZAVO_ARTIFACT_DIR;
#else
    return BinDir() + "/../test-artifacts/desktop";
#endif
}

class Display : public ::testing::Environment {
public:
    static inline std::string s_name;
    static inline std::string s_whyNot;
    static inline bool s_ready = false;

    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (Which(tool).empty()) {
                s_whyNot = std::string(tool) + " is not installed (scripts/apt-packages.txt)";
                return;
            }
        }
        for (int n = 200 + getpid() % 50; n < 300; ++n) {
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(sock) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            s_name = ":" + std::to_string(n);
            if (!m_xvfb.Start(Which("Xvfb"), {s_name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                              m_dir.Path() + "/xvfb.err") ||
                !WaitUntil(15000, [&]() { return std::filesystem::exists(sock) || !m_xvfb.IsRunning(); }) ||
                !m_xvfb.IsRunning()) {
                // Another test process took the number first: try the next one.
                s_whyNot = "Xvfb did not start: " + ReadWholeFile(m_dir.Path() + "/xvfb.err");
                m_xvfb.WaitForExit(15000);
                continue;
            }
            ::setenv("DISPLAY", s_name.c_str(), 1);
            ::setenv("NO_AT_BRIDGE", "1", 1);
            auto backend = CreateGtkBackend(s_whyNot);
            if (!backend) return;
            SetUiBackend(std::move(backend));
            std::filesystem::create_directories(ArtifactDir());
            s_ready = true;
            return;
        }
        if (s_whyNot.empty()) s_whyNot = "no free display number";
    }
    void TearDown() override
    {
        m_xvfb.Signal(SIGTERM);
        m_xvfb.WaitForExit(15000);
    }

private:
    TempDir m_dir;
    ChildProcess m_xvfb;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new Display);

// The first line of an X tool's output.
std::string Tool(const std::string& command)
{
    std::string out = RunX11Tool(Display::s_name, command);
    return out.substr(0, out.find('\n'));
}

// A window on the user-interface thread: learns when a worker is done, and ends every modal
// loop (with WM_QUIT) when the simulated user could not answer, so a failure never hangs.
class HelperWnd : public CWnd {
public:
    static constexpr UINT kDone = WM_APP + 7, kGiveUp = WM_APP + 8;
    bool bDone = false;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kDone) bDone = true;
        if (message == kGiveUp) PostQuitMessage(1);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Like a user: waits for a new window with the title (not the one answered before, which the
// server may still list for a moment), takes its picture, focuses it and presses the keys.
bool AnswerWindow(const std::string& title, const std::string& picture, const std::string& keys, std::string& previous)
{
    std::string window;
    const bool bFound = WaitUntil(15000, [&]() {
        window = Tool("xdotool search --onlyvisible --name '^" + title + "$'");
        return !window.empty() && window != previous;
    });
    if (!bFound) return false;
    previous = window;
    Tool("import -window root '" + ArtifactDir() + "/" + picture + ".png'");
    Tool("xdotool windowfocus --sync " + window + " key --delay 50 " + keys);
    return true;
}

// Drops a WM_QUIT left by a give-up, so that later tests' loops run.
void DrainQueue()
{
    MSG msg;
    while (PeekMessage(msg)) {
    }
}

class GtkBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Display::s_ready) GTEST_SKIP() << Display::s_whyNot;
        ASSERT_STREQ(GetUiBackend().GetName(), "gtk");
    }
};

struct BoxCase {
    const char* name;
    UINT nType;
    const char* keys;
    int nAnswer;
};

class GtkMessageBox : public GtkBackend, public ::testing::WithParamInterface<BoxCase> { };

// The box is asked for on another thread (as the scan dialog thread does): it is shown by the
// user-interface thread, which keeps running its loop, and the caller waits for the answer.
TEST_P(GtkMessageBox, AskedOnAnotherThreadIsAnsweredThroughTheUserInterfaceThread)
{
    const BoxCase& c = GetParam();
    HelperWnd helper;
    ASSERT_TRUE(helper.CreateWnd("helper"));
    const HWND hHelper = helper.GetSafeHwnd();
    int nAnswer = -1;
    const std::string caption = std::string("Zavo test ") + c.name;
    std::thread asker([&]() {
        nAnswer = AfxMessageBox(HWND_NONE, "Unable to load Twain Driver.", caption, c.nType);
        PostMessage(hHelper, HelperWnd::kDone, 0, 0);
    });
    std::thread user([&]() {
        std::string previous;
        if (!AnswerWindow(caption, std::string("box-") + c.name, c.keys, previous)) {
            PostMessage(hHelper, HelperWnd::kGiveUp, 0, 0);
        }
    });
    EXPECT_TRUE(RunModalLoop(helper.bDone));
    asker.join();
    user.join();
    DrainQueue();
    EXPECT_EQ(nAnswer, c.nAnswer);
}

INSTANTIATE_TEST_SUITE_P(Boxes, GtkMessageBox,
                         ::testing::Values(BoxCase{"ok", MB_OK | MB_ICONEXCLAMATION, "Return", IDOK},
                                           BoxCase{"yesno_default_no", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                                                   "Return", IDNO},
                                           BoxCase{"yesno_default_yes", MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
                                           BoxCase{"yesno_escape", MB_YESNO | MB_DEFBUTTON2, "Escape", IDNO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkBackend, TheAboutBoxShowsPictureAndVersionAndEveryWayOfClosingGives2)
{
    HelperWnd helper;
    ASSERT_TRUE(helper.CreateWnd("helper"));
    const HWND hHelper = helper.GetSafeHwnd();
    std::string previous;
    for (const char* keys : {"Return", "Escape"}) {
        std::thread user([&]() {
            if (!AnswerWindow("About Zavo", std::string("about-box-") + keys, keys, previous)) {
                PostMessage(hHelper, HelperWnd::kGiveUp, 0, 0);
            }
        });
        CZavoAppAboutDlg dlg;
        EXPECT_EQ(dlg.DoModal(), static_cast<int>(IDCANCEL)) << keys;
        EXPECT_EQ(dlg.m_nCloseCode, 2) << keys;
        user.join();
        DrainQueue();
    }
}

}  // namespace
