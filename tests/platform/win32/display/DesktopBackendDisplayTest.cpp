// The Windows desktop backend on a display with a notification area: Wine's explorer docks the
// icon into the X tray host (its window class says so: a standalone tray window stands in when no
// host exists), the icon's clicks reach the program's window, the menu, message boxes and the
// About box are the system's and answer what the test presses. scripts/windows/test.sh runs this
// suite under Xvfb with a tray host; it is not one of CTest's (without a display the system's
// calls fail).
//
// What the test presses is posted into the queue of the thread that shows the box or menu: the
// system's modal loop takes it from there, so no step waits for a window to appear.
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/Window.h"
#include "platform/ui/win32/Win32Dialog.h"
#include "platform/ui/win32/Win32Ui.h"
#include "tests/platform/win32/display/DockedIcon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kTrayMessage = WM_APP + 2;
constexpr unsigned kIconGroup = 125;
constexpr unsigned kAboutDialog = 119;

IUiBackend* g_backend = nullptr;

// The backend is the program's (AfxMessageBox, CDialog use it) for the whole suite.
class CDisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string strWhyNot;
        std::unique_ptr<IUiBackend> backend = CreateDesktopBackend(strWhyNot);
        ASSERT_TRUE(backend) << strWhyNot;
        g_backend = backend.get();
        SetUiBackend(std::move(backend));
    }
    void TearDown() override
    {
        SetUiBackend(CreateHeadlessBackend());
        g_backend = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CDisplayEnvironment);

// Writes down the program's messages it gets.
class CRecordingWnd : public CWnd {
public:
    std::vector<std::pair<UINT, LPARAM>> seen;  // message, lParam (the command for WM_COMMAND)
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) {
            seen.emplace_back(message, static_cast<LPARAM>(LOWORD(wParam)));
            return 0;
        }
        if (message >= WM_USER) {
            seen.emplace_back(message, lParam);
            if (message == WM_USER) PostQuitMessage(0);  // the test's end marker
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Runs the thread's loop until the end marker posted now has come.
    void RunUntilMarker()
    {
        PostMessage(GetSafeHwnd(), WM_USER, 0, 0);
        MSG msg;
        while (GetMessage(msg)) {
            DispatchMessage(msg);
        }
    }
};

NotifyIconData IconRecord(const CRecordingWnd& wnd)
{
    NotifyIconData data;
    data.hWnd = wnd.GetSafeHwnd();
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = kIconGroup;
    data.szTip = "Zavo display test";
    return data;
}

// The other processes' top-level windows, for a failure's message.
std::string OtherWindows()
{
    std::string out;
    ::EnumWindows(
        [](SysHWND h, LPARAM p) -> BOOL {
            DWORD dwProcess = 0;
            ::GetWindowThreadProcessId(h, &dwProcess);
            if (dwProcess != ::GetCurrentProcessId()) {
                wchar_t name[64] = {};
                ::GetClassNameW(h, name, 64);
                *reinterpret_cast<std::string*>(p) += " " + win32::Utf8(name) + (::IsWindowVisible(h) ? "+" : "");
                ::EnumChildWindows(
                    h,
                    [](SysHWND c, LPARAM q) -> BOOL {
                        wchar_t child[64] = {};
                        ::GetClassNameW(c, child, 64);
                        *reinterpret_cast<std::string*>(q) += " [" + win32::Utf8(child) + "]";
                        return TRUE;
                    },
                    p);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

void PostKeys(const std::vector<std::pair<UINT, WPARAM>>& keys, SysHWND hTo = nullptr)
{
    for (const auto& [message, key] : keys) {
        if (hTo != nullptr) {
            ::PostMessageW(hTo, message, key, 0);
        } else {
            ::PostThreadMessageW(::GetCurrentThreadId(), message, key, 0);
        }
    }
}

// Runs fn on the calling thread with a CBT hook that calls onActivate for the first window
// activated meanwhile (the box or dialog fn shows): it exists then, and the hook may post to it.
void WithActivationHook(const std::function<void(SysHWND)>& onActivate, const std::function<void()>& fn)
{
    static thread_local const std::function<void(SysHWND)>* t_pOnActivate = nullptr;
    t_pOnActivate = &onActivate;
    HHOOK hHook = ::SetWindowsHookExW(
        WH_CBT,
        [](int nCode, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (nCode == HCBT_ACTIVATE && wParam != 0 && t_pOnActivate != nullptr) {
                const auto* pOnActivate = t_pOnActivate;
                t_pOnActivate = nullptr;  // the first window only
                (*pOnActivate)(reinterpret_cast<SysHWND>(wParam));
            }
            return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
        },
        nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hHook, nullptr);
    fn();
    ::UnhookWindowsHookEx(hHook);
    t_pOnActivate = nullptr;
}

std::string WindowText(SysHWND h)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(h, text, 256);
    return win32::Utf8(text);
}

std::string ClassOf(SysHWND h)
{
    wchar_t name[64] = {};
    ::GetClassNameW(h, name, 64);
    return win32::Utf8(name);
}

}  // namespace

TEST(DesktopBackendDisplay, TheBackendIsTheSystemsAndTheShellReportsItsVersion)
{
    EXPECT_STREQ(g_backend->GetName(), "win32");
    const ShellVersion version = g_backend->GetShellVersion();
    EXPECT_TRUE(version.bAvailable);
    EXPECT_GE(version.dwMajor, 5u);
}

TEST(DesktopBackendDisplay, TheIconIsDockedItsClicksReachTheWindowAndItGoesAgain)
{
    CRecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateWnd("tray owner"));
    NotifyIconData data = IconRecord(wnd);
    ASSERT_EQ(DockedIcon(), nullptr);
    ASSERT_TRUE(g_backend->ShellNotifyIcon(NIM_ADD, data));
    EXPECT_FALSE(g_backend->ShellNotifyIcon(NIM_ADD, data)) << "a second add of the same icon";
    SysHWND hDocked = DockedIcon();
    ASSERT_NE(hDocked, nullptr) << "the icon is not docked in the tray host; the shell's windows:" << OtherWindows();
    EXPECT_TRUE(::IsWindowVisible(hDocked));

    // A balloon and a new tip go to the same icon.
    data.uFlags |= NIF_INFO;
    data.szInfo = "Zavo is running";
    data.szInfoTitle = "Zavo";
    data.szTip = "Zavo display test, changed";
    EXPECT_TRUE(g_backend->ShellNotifyIcon(NIM_MODIFY, data));
    data.uVersion = 3;  // the program's: the callback's lParam is the mouse message alone
    EXPECT_TRUE(g_backend->ShellNotifyIcon(NIM_SETVERSION, data));

    // A right click on the docked icon reaches our window as the icon's callback message. Sent:
    // the shell has posted its callbacks before the test's end marker is posted.
    ::SendMessageW(hDocked, WM_RBUTTONDOWN, 0, 0);
    ::SendMessageW(hDocked, WM_RBUTTONUP, 0, 0);
    wnd.RunUntilMarker();
    std::vector<LPARAM> mouse;
    for (const auto& [message, lParam] : wnd.seen) {
        if (message == kTrayMessage) mouse.push_back(lParam);
    }
    ASSERT_GE(mouse.size(), 2u);
    EXPECT_EQ(mouse[0], WM_RBUTTONDOWN);
    EXPECT_EQ(mouse[1], WM_RBUTTONUP);

    EXPECT_TRUE(g_backend->ShellNotifyIcon(NIM_DELETE, data));
    EXPECT_FALSE(g_backend->ShellNotifyIcon(NIM_DELETE, data));
    EXPECT_FALSE(::IsWindow(hDocked));
}

TEST(DesktopBackendDisplay, AnIconGroupThatDoesNotExistAddsNoIcon)
{
    CRecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateWnd("tray owner"));
    NotifyIconData data = IconRecord(wnd);
    data.hIcon = 9999;
    EXPECT_FALSE(g_backend->ShellNotifyIcon(NIM_ADD, data));
    EXPECT_EQ(DockedIcon(), nullptr);
}

TEST(DesktopBackendDisplay, TheShellsTaskbarCreatedReachesOurWindows)
{
    CRecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateWnd("broadcast"));
    const UINT nTaskbarCreated = RegisterWindowMessage("TaskbarCreated");
    SysHWND hShell = ::FindWindowW(L"ZavoShellWindow", nullptr);
    ASSERT_NE(hShell, nullptr);
    // Sent, so the window has passed it on before the marker is posted.
    ::SendMessageW(hShell, nTaskbarCreated, 0, 0);
    wnd.RunUntilMarker();
    ASSERT_FALSE(wnd.seen.empty());
    EXPECT_EQ(wnd.seen.front().first, nTaskbarCreated);
}

struct MenuCase {
    const char* pszName;
    std::vector<std::pair<UINT, WPARAM>> keys;
    int nCommand;  // 0: none
};

class DesktopBackendMenu : public ::testing::TestWithParam<MenuCase> { };

TEST_P(DesktopBackendMenu, TheChosenItemIsPostedToTheOwner)
{
    CMenu menu;
    std::string strError;
    ASSERT_TRUE(menu.LoadFromText("popup Tray\nitem 57670 &Help\nseparator\nitem 57665 E&xit\nend\n", strError))
        << strError;
    ASSERT_NE(menu.GetSubMenu(0), nullptr);
    menu.GetSubMenu(0)->SetMenuDefaultItem(0, true);
    CRecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateWnd("menu owner"));
    PostKeys(GetParam().keys);
    ASSERT_TRUE(g_backend->TrackPopupMenu(*menu.GetSubMenu(0), wnd.GetSafeHwnd()));
    wnd.RunUntilMarker();
    std::vector<std::pair<UINT, LPARAM>> expected;
    if (GetParam().nCommand != 0) expected.emplace_back(WM_COMMAND, GetParam().nCommand);
    expected.emplace_back(WM_USER, 0);
    EXPECT_EQ(wnd.seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DesktopBackendMenu,
    ::testing::Values(MenuCase{"DownAndEnterTakeTheFirst", {{WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_RETURN}}, 57670},
                      MenuCase{"TheMnemonicTakesExit", {{WM_CHAR, 'x'}}, 57665},
                      MenuCase{"EscapeTakesNothing", {{WM_KEYDOWN, VK_ESCAPE}}, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct BoxCase {
    const char* pszName;
    UINT nType;
    // What the test posts to the box once it is shown.
    UINT nMessage;
    WPARAM wParam;
    int nAnswer;
};

class DesktopBackendMessageBox : public ::testing::TestWithParam<BoxCase> { };

TEST_P(DesktopBackendMessageBox, TheBoxShowsItsTextAndGivesTheAnswer)
{
    const BoxCase& c = GetParam();
    std::string strCaption, strClass;
    int nAnswer = -1;
    // On a thread of its own, as the scan dialog's thread asks for a box.
    std::thread([&] {
        WithActivationHook(
            [&](SysHWND hBox) {
                strCaption = WindowText(hBox);
                strClass = ClassOf(hBox);
                ::PostMessageW(hBox, c.nMessage, c.wParam, 0);
            },
            [&] { nAnswer = AfxMessageBox(HWND_NONE, "Do you want to exit Zavo?", "Zavo", c.nType); });
    }).join();
    // The headless backend is not in use: the system's box was shown.
    EXPECT_EQ(strClass, "#32770");
    EXPECT_EQ(strCaption, "Zavo");
    EXPECT_EQ(nAnswer, c.nAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DesktopBackendMessageBox,
    ::testing::Values(BoxCase{"YesCommand", MB_YESNO | MB_ICONQUESTION, WM_COMMAND, IDYES, IDYES},
                      BoxCase{"EnterTakesTheSecondDefault", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, WM_KEYDOWN,
                              VK_RETURN, IDNO},
                      BoxCase{"EnterTakesOk", MB_OK | MB_ICONINFORMATION, WM_KEYDOWN, VK_RETURN, IDOK},
                      BoxCase{"CloseOnOk", MB_OK, WM_CLOSE, 0, IDOK}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct DialogCase {
    const char* pszName;
    UINT nMessage;
    WPARAM wParam;
    int nResult;
};

class DesktopBackendDialog : public ::testing::TestWithParam<DialogCase> { };

TEST_P(DesktopBackendDialog, TheAboutTemplateIsARealDialog)
{
    const DialogCase& c = GetParam();
    class CAboutDlg : public CDialog {
    public:
        CAboutDlg() : CDialog(kAboutDialog) { }
        BOOL OnInitDialog() override
        {
            SetDlgItemText(1000, "9.8.7");
            return TRUE;
        }
    };
    std::string strTitle, strClass, strVersion, strButton;
    SysHWND hShown = nullptr;
    bool bPicture = false;
    int nResult = 0;
    WithActivationHook(
        [&](SysHWND hDlg) {
            hShown = hDlg;
            strTitle = WindowText(hDlg);
            strClass = ClassOf(hDlg);
            strVersion = WindowText(::GetDlgItem(hDlg, 1000));
            strButton = WindowText(::GetDlgItem(hDlg, IDOK));
            bPicture = ::SendDlgItemMessageW(hDlg, kFirstPictureId, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
            ::PostMessageW(hDlg, c.nMessage, c.wParam, 0);
        },
        [&] {
            CAboutDlg dialog;
            nResult = dialog.DoModal();
        });
    EXPECT_EQ(strClass, "#32770");
    EXPECT_EQ(strTitle, "About Zavo");
    EXPECT_EQ(strVersion, "9.8.7");
    EXPECT_EQ(strButton, "OK");
    EXPECT_TRUE(bPicture) << "the picture's bitmap resource";
    EXPECT_EQ(nResult, c.nResult);
    EXPECT_FALSE(::IsWindow(hShown)) << "the dialog stays after it ended";
}

INSTANTIATE_TEST_SUITE_P(Keys, DesktopBackendDialog,
                         ::testing::Values(DialogCase{"EnterIsTheDefaultButton", WM_KEYDOWN, VK_RETURN, IDOK},
                                           DialogCase{"EscapeCancels", WM_KEYDOWN, VK_ESCAPE, IDCANCEL},
                                           DialogCase{"TheCloseBoxCancels", WM_CLOSE, 0, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(DesktopBackendDisplay, AMessageSentWhileABoxIsOpenIsHandledByTheBoxsLoop)
{
    // The box's thread owns a window; another thread sends to it while the system's loop of the
    // box runs, and ends the box once it has the answer. Should the message never be handled, a
    // timer of the window closes the box with Cancel after 5 s instead.
    constexpr UINT kAsk = WM_USER + 11;
    class CAnsweringWnd : public CWnd {
    public:
        SysHWND hBox = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == kAsk) return static_cast<LRESULT>(wParam) * 3;
            if (message == WM_TIMER && hBox != nullptr) {
                ::PostMessageW(hBox, WM_COMMAND, IDCANCEL, 0);
                return 0;
            }
            return CWnd::WindowProc(message, wParam, lParam);
        }
    };
    CAnsweringWnd wnd;
    ASSERT_TRUE(wnd.CreateWnd("asked"));
    ASSERT_TRUE(wnd.SetTimer(1, 5000));
    LRESULT nReply = 0;
    std::thread asker;
    int nAnswer = 0;
    WithActivationHook(
        [&](SysHWND hBox) {
            wnd.hBox = hBox;
            asker = std::thread([&, hBox] {
                nReply = SendMessage(wnd.GetSafeHwnd(), kAsk, 14, 0);
                ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            });
        },
        [&] { nAnswer = AfxMessageBox(HWND_NONE, "Waiting for an answer", "Zavo", MB_OKCANCEL); });
    wnd.DestroyWindow();  // had the box's loop left it, the sender is answered 0 now
    asker.join();
    EXPECT_EQ(nReply, 42);
    EXPECT_EQ(nAnswer, IDOK);
}
