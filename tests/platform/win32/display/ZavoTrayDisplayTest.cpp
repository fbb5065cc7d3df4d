// zavo.exe itself on a display with a tray host, driven from another process as a user would:
// its icon docks, Help (double click and the menu) opens the help address through the shell, and
// Exit asks first: No keeps it running, Yes ends it with status 0 through the normal shutdown.
// The shell's https handler is a recorder for the run (cmd appending its argument to a file), so
// no browser is needed. scripts/windows/display-suite.sh runs it with ZAVO_TRAY_PROGRAM naming a
// zavo.exe beside its development files; it binds the endpoint's port.
#include "tests/platform/win32/display/DockedIcon.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A first start in a new prefix takes Wine a while; every step after that is quick.
constexpr DWORD kStartMs = 90000;
constexpr DWORD kStepMs = 20000;
const char kHelpAddress[] = "https://app.ledgro.localhost:60343/help";
const char kServingLine[] = "SSL Session timeout will be 300 seconds";
const char kStoppedLine[] = "Unloaded Zavo Module: ZavoModuleMeta";
const wchar_t kHandlerKey[] = L"https\\shell\\open\\command";

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());  // ASCII paths and names only
}

std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The visible top-level window of the process with this class (and caption, when given).
HWND WindowOf(DWORD dwProcess, const wchar_t* pszClass, const wchar_t* pszCaption = nullptr)
{
    struct Search {
        DWORD dwProcess;
        const wchar_t* pszClass;
        const wchar_t* pszCaption;
        HWND hFound;
    } search{dwProcess, pszClass, pszCaption, nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(p);
            DWORD dwOwner = 0;
            ::GetWindowThreadProcessId(h, &dwOwner);
            wchar_t name[64] = {}, caption[128] = {};
            ::GetClassNameW(h, name, 64);
            ::GetWindowTextW(h, caption, 128);
            if (dwOwner != s.dwProcess || !::IsWindowVisible(h) || std::wstring(name) != s.pszClass ||
                (s.pszCaption != nullptr && std::wstring(caption) != s.pszCaption)) {
                return TRUE;
            }
            s.hFound = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

class ZavoTray : public ::testing::Test {
protected:
    PROCESS_INFORMATION m_process{};
    std::wstring m_log, m_recorded;
    std::wstring m_oldHandler;
    bool m_bHandlerSet = false;

    void SetUp() override
    {
        const char* pszProgram = std::getenv("ZAVO_TRAY_PROGRAM");
        const char* pszAppData = std::getenv("APPDATA");
        ASSERT_TRUE(pszProgram != nullptr && pszAppData != nullptr) << "ZAVO_TRAY_PROGRAM and APPDATA name the files";
        m_log = Wide(pszAppData) + L"\\Zavo-Log.txt";
        wchar_t temp[MAX_PATH] = {};
        ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
        m_recorded = std::wstring(temp) + L"zavo-help-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
        SetRecorder();
        if (HasFatalFailure()) return;

        std::wstring commandLine = L"\"" + Wide(pszProgram) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &m_process))
            << "cannot start " << pszProgram << ": " << ::GetLastError();
    }

    void TearDown() override
    {
        if (m_process.hProcess != nullptr) {
            if (Running()) {
                ::TerminateProcess(m_process.hProcess, 99);
                ::WaitForSingleObject(m_process.hProcess, kStepMs);
            }
            ::CloseHandle(m_process.hThread);
            ::CloseHandle(m_process.hProcess);
        }
        if (m_bHandlerSet) {
            ::RegSetKeyValueW(HKEY_CLASSES_ROOT, kHandlerKey, nullptr, REG_SZ, m_oldHandler.c_str(),
                              static_cast<DWORD>((m_oldHandler.size() + 1) * sizeof(wchar_t)));
        }
        ::DeleteFileW(m_recorded.c_str());
    }

    // The shell opens https addresses with cmd, which appends the address to the record.
    void SetRecorder()
    {
        wchar_t old[1024] = {};
        DWORD cbOld = sizeof old;
        if (::RegGetValueW(HKEY_CLASSES_ROOT, kHandlerKey, nullptr, RRF_RT_REG_SZ, nullptr, old, &cbOld) ==
            ERROR_SUCCESS) {
            m_oldHandler = old;
        }
        const std::wstring command = L"C:\\windows\\system32\\cmd.exe /c echo %1>>\"" + m_recorded + L"\"";
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, kHandlerKey, nullptr, REG_SZ, command.c_str(),
                                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        m_bHandlerSet = true;
    }

    bool Running() const { return ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; }

    // Polls until the condition holds, the program ends or the time is up.
    bool WaitUntil(DWORD dwMs, const std::function<bool()>& done) const
    {
        const ULONGLONG deadline = ::GetTickCount64() + dwMs;
        while (!done()) {
            if (::GetTickCount64() >= deadline) return false;
            if (::WaitForSingleObject(m_process.hProcess, 25) == WAIT_OBJECT_0) return done();
        }
        return true;
    }

    std::string Log() const { return ReadFile(m_log); }
    int Recorded() const { return CountOf(ReadFile(m_recorded), kHelpAddress); }

    // A right click on the icon, then the menu item of this mnemonic; true once the menu is gone.
    bool ChooseFromMenu(HWND hIcon, wchar_t key) const
    {
        ::SendMessageW(hIcon, WM_RBUTTONDOWN, 0, 0);
        ::SendMessageW(hIcon, WM_RBUTTONUP, 0, 0);
        HWND hMenu = nullptr;
        if (!WaitUntil(kStepMs, [&] { return (hMenu = WindowOf(m_process.dwProcessId, L"#32768")) != nullptr; })) {
            return false;
        }
        ::PostMessageW(hMenu, WM_CHAR, key, 0);
        return WaitUntil(kStepMs, [&] { return !::IsWindow(hMenu) || !::IsWindowVisible(hMenu); });
    }

    // Exit from the menu, then the confirmation's answer; true once the box is gone.
    bool AnswerExit(HWND hIcon, int nAnswer) const
    {
        if (!ChooseFromMenu(hIcon, L'x')) return false;
        HWND hBox = nullptr;
        if (!WaitUntil(kStepMs, [&] {
                return (hBox = WindowOf(m_process.dwProcessId, L"#32770", L"Exit Confirmation")) != nullptr;
            })) {
            return false;
        }
        ::PostMessageW(hBox, WM_COMMAND, nAnswer, 0);
        return WaitUntil(kStepMs, [&] { return !::IsWindow(hBox); }) || !Running();
    }
};

struct HelpWay {
    const char* pszName;
    std::function<bool(HWND)> act;  // false: the menu did not come or go
};

}  // namespace

TEST_F(ZavoTray, TheIconOpensHelpAndExitAsksFirst)
{
    // Earlier runs' entries in the prefix's log do not count.
    const int nStartsBefore = CountOf(Log(), kServingLine), nStopsBefore = CountOf(Log(), kStoppedLine);
    HWND hIcon = nullptr;
    ASSERT_TRUE(WaitUntil(kStartMs, [&] { return (hIcon = DockedIcon()) != nullptr; }))
        << "the icon is not docked; the log:\n"
        << Log();
    // Its answers and entries below belong to a program that serves.
    ASSERT_TRUE(WaitUntil(kStartMs, [&] { return CountOf(Log(), kServingLine) > nStartsBefore; })) << Log();

    const std::vector<HelpWay> ways = {
        {"a double click takes the default item",
         [](HWND h) {
             ::SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
             ::SendMessageW(h, WM_LBUTTONUP, 0, 0);
             ::SendMessageW(h, WM_LBUTTONDBLCLK, 0, 0);
             ::SendMessageW(h, WM_LBUTTONUP, 0, 0);
             return true;
         }},
        {"the menu's Help", [this](HWND h) { return ChooseFromMenu(h, L'h'); }},
    };
    int nOpened = 0;
    for (const HelpWay& way : ways) {
        SCOPED_TRACE(way.pszName);
        ASSERT_TRUE(way.act(hIcon)) << "the menu did not come or go";
        ++nOpened;
        EXPECT_TRUE(WaitUntil(kStepMs, [&] { return Recorded() == nOpened; }))
            << "the shell was not asked to open " << kHelpAddress << " (" << Recorded() << " times)";
    }

    // No: the box goes, the program and its icon stay.
    ASSERT_TRUE(AnswerExit(hIcon, IDNO)) << "no exit confirmation came or went";
    EXPECT_TRUE(Running());
    EXPECT_EQ(DockedIcon(), hIcon);
    EXPECT_EQ(CountOf(Log(), kStoppedLine), nStopsBefore) << Log();

    // Yes: the program ends well, through the shutdown that unloads its modules.
    ASSERT_TRUE(AnswerExit(hIcon, IDYES));
    ASSERT_EQ(::WaitForSingleObject(m_process.hProcess, kStepMs), WAIT_OBJECT_0) << "zavo.exe still runs";
    DWORD dwStatus = 1;
    ASSERT_TRUE(::GetExitCodeProcess(m_process.hProcess, &dwStatus));
    EXPECT_EQ(dwStatus, 0u);
    EXPECT_EQ(CountOf(Log(), kStoppedLine), nStopsBefore + 1) << Log();
    // The program took its icon away itself (the shell's answer comes before its end).
    EXPECT_EQ(DockedIcon(), nullptr);
}
