// The real zavo on a virtual X display (Xvfb) with a real XEmbed tray host (trayer), driven with
// xdotool like a user would: the tray icon, its menu, the help page, the exit confirmation and a
// restarted tray host. Screenshots go to the build folder's test-artifacts/desktop/.
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTls.h"

#include "tests/desktop/X11Tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kTooltip = "Zavo - Ledgro Desktop Client";
const std::string kMenuTrace = "zavo[gtk]: menu shown: Help (bold) | - | Exit";
const std::string kBoxTrace = "zavo[gtk]: message box shown \"Exit Confirmation\": "
                              "Are you sure you want to exit the Ledgro Desktop Client? (default 7)";
constexpr int kWaitMs = 15000;

// The tool's full path from PATH, or empty when it is not installed.
std::string Which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = dir + "/" + name;
        if (!dir.empty() && ::access(full.c_str(), X_OK) == 0) return full;
    }
    return std::string();
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

bool PortAccepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

class DesktopShell : public ::testing::Test {
protected:
    TempDir m_dir;
    std::string m_display;
    ChildProcess m_xvfb;
    ChildProcess m_tray;
    ChildProcess m_bus;
    ChildProcess m_monitor;
    ChildProcess m_zavo;

    std::string Dir() const { return m_dir.Path(); }
    std::string ZavoErr() const { return ReadWholeFile(Dir() + "/zavo.err"); }
    std::string Log() const { return ReadWholeFile(Dir() + "/config/Zavo-Log.txt"); }
    std::string Opened() const { return ReadWholeFile(Dir() + "/opened.txt"); }
    std::string BusAddress() const { return "unix:path=" + Dir() + "/bus"; }

    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "import", "dbus-daemon", "dbus-monitor"}) {
            if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/apt-packages.txt)";
        }
        const std::string bin = BinDir();
        if (!std::filesystem::exists(bin + "/zavo.pem")) {
            const char* src = std::getenv("ZAVO_SOURCE_DIR");
            ASSERT_NE(src, nullptr);
            ASSERT_EQ(std::system((std::string(src) + "/scripts/make-dev-files.sh '" + bin + "' >/dev/null").c_str()),
                      0);
        }
        std::filesystem::create_directories(Dir() + "/config");
        std::filesystem::create_directories(Dir() + "/runtime");
        std::filesystem::permissions(Dir() + "/runtime", std::filesystem::perms::owner_all);
        // The help page opener: records its one argument.
        std::filesystem::create_directories(Dir() + "/stub");
        WriteFile(Dir() + "/stub/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Dir() + "/opened.txt'\n");
        std::filesystem::permissions(Dir() + "/stub/xdg-open", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(ArtifactDir());
        StartDisplay();
        if (HasFatalFailure()) return;
        StartSessionBus();
        if (HasFatalFailure()) return;
        StartTrayHost();
    }

    void TearDown() override
    {
        if (m_zavo.IsRunning()) {
            m_zavo.Signal(SIGTERM);
            m_zavo.WaitForExit(kWaitMs);
        }
        m_tray.Signal(SIGTERM);
        m_tray.WaitForExit(kWaitMs);
        for (ChildProcess* p : {&m_monitor, &m_bus}) {
            p->Signal(SIGTERM);
            p->WaitForExit(kWaitMs);
        }
        m_xvfb.Signal(SIGTERM);
        m_xvfb.WaitForExit(kWaitMs);
    }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    static std::string ArtifactDir()
    {
#ifdef ZAVO_ARTIFACT_DIR
        return ZAVO_ARTIFACT_DIR;
#else
        return BinDir() + "/../test-artifacts/desktop";
#endif
    }

    void StartDisplay()
    {
        // A display number nobody uses; Xvfb's socket appears once it accepts clients.
        for (int n = 90 + getpid() % 60; n < 200; ++n) {
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(sock) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            m_display = ":" + std::to_string(n);
            ASSERT_TRUE(m_xvfb.Start(Which("Xvfb"), {m_display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                                     Dir() + "/xvfb.err"));
            // Ours once its lock names our Xvfb: a test beside this one may have taken the number
            // first, and its socket would then be there while ours gives up.
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            ASSERT_TRUE(WaitUntil(kWaitMs, [&]() {
                return (std::filesystem::exists(sock) && LockHolder(lock) == m_xvfb.Pid()) || !m_xvfb.IsRunning();
            }));
            if (m_xvfb.IsRunning()) return;
            // Another process took the number first: try the next one.
            m_xvfb.WaitForExit(kWaitMs);
        }
        FAIL() << "no free display number";
    }

    // The process an X server's lock file names (its process id, as text), or 0.
    static int LockHolder(const std::string& path)
    {
        int pid = 0;
        std::ifstream(path) >> pid;
        return pid;
    }

    // The test's own session bus: nothing of the machine's session shows.
    void StartSessionBus()
    {
        // What the bus starts on demand (xfce4-panel's xfconfd) gets the test's folders too.
        ASSERT_TRUE(m_bus.Start(Which("dbus-daemon"),
                                {"--session", "--nofork", "--nopidfile", "--address=" + BusAddress()}, HostEnv(),
                                Dir() + "/bus.err"));
        ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return std::filesystem::exists(Dir() + "/bus"); })) << "no bus";
    }

    // Records the calls to the desktop's notification service on the test's bus.
    void MonitorNotifications()
    {
        ASSERT_TRUE(m_monitor.Start(Which("dbus-monitor"),
                                    {"--address", BusAddress(), "interface='org.freedesktop.Notifications'"}, {},
                                    Dir() + "/monitor.err", Dir() + "/monitor.out"));
        ASSERT_TRUE(WaitUntil(kWaitMs, [&]() {
            return ReadWholeFile(Dir() + "/monitor.out").find("NameAcquired") != std::string::npos;
        }));
    }

    void StartTrayHost()
    {
        ASSERT_TRUE(m_tray.Start(Which("trayer"),
                                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                  "--transparent", "false", "--tint", "0x333333", "--SetDockType", "true"},
                                 {{"DISPLAY", m_display}}, Dir() + "/trayer.err"));
        ASSERT_FALSE(Tool("xdotool search --sync --class trayer").empty());
    }

    // The test's own home and XDG folders, for the hosts and the bus.
    std::map<std::string, std::string> HostEnv() const
    {
        return {{"DISPLAY", m_display},
                {"HOME", Dir()},
                {"XDG_DATA_HOME", Dir() + "/data"},
                {"XDG_CONFIG_HOME", Dir() + "/config"},
                {"XDG_CACHE_HOME", Dir() + "/cache"},
                {"XDG_RUNTIME_DIR", Dir() + "/runtime"},
                {"DBUS_SESSION_BUS_ADDRESS", BusAddress()},
                {"NO_AT_BRIDGE", "1"}};
    }

    std::map<std::string, std::string> ZavoEnv() const
    {
        const char* path = std::getenv("PATH");
        return {{"DISPLAY", m_display},
                {"HOME", Dir()},
                {"XDG_DATA_HOME", Dir() + "/data"},
                {"XDG_CONFIG_HOME", Dir() + "/config"},
                {"XDG_RUNTIME_DIR", Dir() + "/runtime"},
                {"PATH", Dir() + "/stub:" + (path != nullptr ? path : "/usr/bin:/bin")},
                {"DBUS_SESSION_BUS_ADDRESS", BusAddress()},
                {"ZAVO_UI_TRACE", "1"},
                {"GDK_BACKEND", "x11"},
                {"NO_AT_BRIDGE", "1"}};
    }

    void StartZavo()
    {
        ASSERT_TRUE(m_zavo.Start(BinDir() + "/zavo", {}, ZavoEnv(), Dir() + "/zavo.err"));
    }

    std::string Tool(const std::string& command) const
    {
        return RunX11Tool(m_display, command);
    }

    // A D-Bus call on the test's bus, as gdbus prints its answer.
    std::string Bus(const std::string& call) const
    {
        return Tool("gdbus call --address '" + BusAddress() + "' " + call);
    }

    // The items the StatusNotifierWatcher has registered: their bus names.
    std::string RegisteredItems() const
    {
        return Bus("--dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher --method "
                   "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems");
    }

    // Zavo's item once the watcher lists it: its bus name (empty when it never came).
    std::string WaitForItem() const
    {
        std::smatch m;
        std::string items;
        WaitUntil(kWaitMs, [&]() {
            items = RegisteredItems();
            return std::regex_search(items, m, std::regex("':1\\.[0-9]+"));
        });
        return m.empty() ? std::string() : m.str().substr(1);
    }

    // A host that shows StatusNotifierItems only (and runs the watcher), on the test's bus.
    void StartSniHost(ChildProcess& host, const std::string& program, const std::vector<std::string>& args)
    {
        ASSERT_FALSE(Which(program).empty());
        ASSERT_TRUE(host.Start(Which(program), args, HostEnv(), Dir() + "/" + program + ".err"));
        ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return RegisteredItems().rfind("(<", 0) == 0; }))
            << ReadWholeFile(Dir() + "/" + program + ".err");
    }

    Geometry GeometryOf(const std::string& window) const
    {
        Geometry g;
        std::istringstream in(Tool("xdotool getwindowgeometry --shell " + window));
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") g.x = value;
            if (key == "Y") g.y = value;
            if (key == "WIDTH") g.w = value;
            if (key == "HEIGHT") g.h = value;
        }
        return g;
    }

    // The tray icon's window: our plug, embedded in trayer's panel (named after the tooltip).
    std::string WaitForIcon() const
    {
        return FirstLine(Tool("xdotool search --sync --onlyvisible --name '^" + kTooltip + "$'"));
    }
    static std::string FirstLine(const std::string& s)
    {
        return s.substr(0, s.find('\n'));
    }

    void Screenshot(const std::string& name, const Geometry* crop = nullptr) const
    {
        const std::string path = ArtifactDir() + "/" + name + ".png";
        std::string cmd = "import -window root ";
        if (crop != nullptr) {
            cmd += "-crop " + std::to_string(crop->w) + "x" + std::to_string(crop->h) + "+" + std::to_string(crop->x) +
                   "+" + std::to_string(crop->y) + " +repage ";
        }
        Tool(cmd + "'" + path + "'");
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }

    bool WaitForTrace(const std::string& line, int nCount = 1) const
    {
        return WaitUntil(kWaitMs, [&]() { return CountOf(ZavoErr(), line) >= nCount; });
    }

    void ClickIcon(const std::string& icon, const std::string& clicks)
    {
        Geometry g = GeometryOf(icon);
        // No --sync: it would wait for ever when the pointer is already there.
        Tool("xdotool mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y + g.h / 2) + " " + clicks);
    }

    // The icon is docked and its menu shows (kept as a screenshot), then closes.
    void ShowsIconAndMenu(const std::string& strShot)
    {
        const std::string icon = WaitForIcon();
        ASSERT_FALSE(icon.empty()) << ZavoErr();
        ClickIcon(icon, "click 3");
        ASSERT_TRUE(WaitForTrace(kMenuTrace)) << ZavoErr();
        Geometry corner{1024 - 320, 0, 320, 160};
        Screenshot(strShot, &corner);
        Tool("xdotool key Escape");
    }

    // Opens the tray menu and chooses Exit with the keyboard (the menu holds the grab).
    void ChooseExit(const std::string& icon, int nBoxesBefore)
    {
        int nMenus = CountOf(ZavoErr(), kMenuTrace);
        ClickIcon(icon, "click 3");
        ASSERT_TRUE(WaitForTrace(kMenuTrace, nMenus + 1)) << ZavoErr();
        Tool("xdotool key --delay 50 Down Down Return");
        ASSERT_TRUE(WaitForTrace(kBoxTrace, nBoxesBefore + 1)) << ZavoErr();
    }

    // Our mapped windows: the icon, and a menu, tooltip or box while one shows.
    int VisibleWindows() const
    {
        const std::string ids = Tool("xdotool search --onlyvisible --class '^zavo$'");
        return ids.empty() ? 0 : CountOf(ids, "\n") + 1;
    }

    // The confirmation box's window; not the one answered before, which may linger for a moment.
    std::string WaitForBox(const std::string& previous = "") const
    {
        std::string box;
        WaitUntil(kWaitMs, [&]() {
            box = FirstLine(Tool("xdotool search --onlyvisible --name '^Exit Confirmation$'"));
            return !box.empty() && box != previous;
        });
        return box != previous ? box : std::string();
    }
};

TEST_F(DesktopShell, TheIconAppearsInTheTrayAndItsMenuShowsHelpBoldASeparatorAndExit)
{
    StartZavo();
    const std::string icon = WaitForIcon();
    ASSERT_FALSE(icon.empty()) << ZavoErr();
    const Geometry g = GeometryOf(icon);
    const Geometry panel = GeometryOf(FirstLine(Tool("xdotool search --onlyvisible --name '^panel$'")));
    EXPECT_GT(g.w, 0);
    EXPECT_GE(g.x, panel.x);
    EXPECT_LE(g.x + g.w, panel.x + panel.w);
    EXPECT_LE(g.y + g.h, panel.y + panel.h) << "the icon is not inside the tray";
    Geometry corner{1024 - 320, 0, 320, 160};
    Screenshot("01-tray-icon", &corner);

    ClickIcon(icon, "click 3");
    ASSERT_TRUE(WaitForTrace(kMenuTrace)) << ZavoErr();
    // The pop-up is mapped by the time the grab is taken; the screenshot shows its items.
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return VisibleWindows() == 2; }));
    Screenshot("02-tray-menu", &corner);
    Tool("xdotool key Escape");
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return VisibleWindows() == 1; })) << "the menu did not close";

    // Resting on the icon shows the tooltip: one more window of ours, and the picture shows it.
    Tool("xdotool mousemove 500 500");
    ClickIcon(icon, "");
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return VisibleWindows() == 2; })) << "no tooltip";
    Geometry tip{1024 - 480, 0, 480, 80};
    Screenshot("03-tray-tooltip", &tip);
    EXPECT_TRUE(m_zavo.IsRunning());
}

TEST_F(DesktopShell, ADoubleClickRunsTheDefaultItemTheHelpPage)
{
    StartZavo();
    const std::string icon = WaitForIcon();
    ASSERT_FALSE(icon.empty()) << ZavoErr();
    ClickIcon(icon, "click --repeat 2 --delay 80 1");
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), "https://app.ledgro.localhost:60343/help\n");
}

TEST_F(DesktopShell, ExitAsksFirstNoKeepsIconAndServerYesEndsThroughTheNormalShutdown)
{
    StartZavo();
    const std::string icon = WaitForIcon();
    ASSERT_FALSE(icon.empty()) << ZavoErr();
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return Log().find("SSL Session timeout will be") != std::string::npos; }))
        << Log();

    ChooseExit(icon, 0);
    std::string box = WaitForBox();
    ASSERT_FALSE(box.empty());
    Screenshot("04-exit-confirmation");
    // Return takes the default button: No.
    Tool("xdotool windowfocus --sync " + box + " key Return");
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: message box answered: 7")) << ZavoErr();
    EXPECT_TRUE(m_zavo.IsRunning());
    EXPECT_FALSE(WaitForIcon().empty());
    EXPECT_TRUE(PortAccepts(60342)) << "the server stopped";
    Screenshot("05-after-no");

    ChooseExit(icon, 1);
    box = WaitForBox(box);
    ASSERT_FALSE(box.empty());
    const Geometry g = GeometryOf(box);
    // Yes is the first of the two buttons along the box's bottom edge.
    Tool("xdotool mousemove " + std::to_string(g.x + g.w / 4) + " " + std::to_string(g.y + g.h - 12) + " click 1");
    ASSERT_TRUE(m_zavo.WaitForExit(kWaitMs)) << ZavoErr();
    EXPECT_EQ(m_zavo.ExitCode(), 0);
    const std::string err = ZavoErr();
    EXPECT_NE(err.find("zavo[gtk]: message box answered: 6"), std::string::npos) << err;
    EXPECT_NE(err.find("zavo[gtk]: tray icon removed"), std::string::npos) << err;

    // The shutdown stopped the server before the modules were unloaded: those entries come last
    // (the server host thread's own closing entry is not ordered against them).
    const std::string log = Log();
    const size_t unload = log.find("Unloaded Zavo Module: ZavoModuleMeta");
    ASSERT_NE(unload, std::string::npos) << log;
    EXPECT_NE(log.find("Unloaded Zavo Module: ZavoModuleScan", unload), std::string::npos) << log;
    std::string tail = log.substr(unload);
    std::istringstream lines(tail);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.find("Unloaded Zavo Module: ") != std::string::npos ||
                    line.find("Web server has shut down") != std::string::npos)
            << "after the unload entries: " << line;
    }
}

TEST_F(DesktopShell, ARestartedTrayHostGetsTheIconBackWithTheSameTooltipAndMenu)
{
    StartZavo();
    ASSERT_FALSE(WaitForIcon().empty()) << ZavoErr();
    ASSERT_TRUE(m_tray.Signal(SIGTERM));
    ASSERT_TRUE(m_tray.WaitForExit(kWaitMs));
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: tray host gone")) << ZavoErr();

    StartTrayHost();
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: tray host back: TaskbarCreated")) << ZavoErr();
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: tray icon added: " + kTooltip, 2)) << ZavoErr();
    ShowsIconAndMenu("06-menu-after-tray-restart");
    EXPECT_TRUE(m_zavo.IsRunning());
}

// No notification area at all: Zavo serves on, says why and how to end it (standard error, the
// log, one desktop notification), and the icon comes when a tray host starts.
TEST_F(DesktopShell, WithoutATrayHostItKeepsServingSaysWhyAndTheIconComesWithALaterHost)
{
    ASSERT_TRUE(m_tray.Signal(SIGTERM));
    ASSERT_TRUE(m_tray.WaitForExit(kWaitMs));
    MonitorNotifications();
    StartZavo();
    const std::string strWhy = "zavo: No notification area (no StatusNotifierWatcher on the session bus, no XEmbed "
                               "notification area on display " +
                               m_display +
                               "): Zavo keeps serving the site without its icon, which appears when a notification "
                               "area starts. Without it, end Zavo with 'kill " +
                               std::to_string(m_zavo.Pid()) + "' (SIGTERM) or by ending the session.";
    ASSERT_TRUE(WaitForTrace(strWhy)) << ZavoErr();
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return Log().find("SSL Session timeout will be") != std::string::npos; }))
        << Log();
    EXPECT_NE(Log().find("***Error: Failed to create Tray Icon"), std::string::npos) << Log();
    EXPECT_NE(Log().find(strWhy.substr(6)), std::string::npos) << Log();
    std::string answer;
    EXPECT_TRUE(testtls::Exchange(60342,
                                  "POST /api HTTP/1.1\r\nHost: local.ledgro.localhost:60342\r\nContent-Type: "
                                  "application/x-www-form-urlencoded\r\nContent-Length: 27\r\n\r\n"
                                  "namespace=zavo&command=ping",
                                  answer));
    EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << answer;
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() {
        return CountOf(ReadWholeFile(Dir() + "/monitor.out"), "member=Notify") == 1;
    })) << ReadWholeFile(Dir() + "/monitor.out");
    EXPECT_NE(ReadWholeFile(Dir() + "/monitor.out").find("Zavo is running without an icon"), std::string::npos);

    StartTrayHost();
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: tray host appeared: TaskbarCreated")) << ZavoErr();
    ShowsIconAndMenu("07-icon-after-a-late-tray-host");
    EXPECT_EQ(CountOf(ReadWholeFile(Dir() + "/monitor.out"), "member=Notify"), 1) << "told once";
}

// Hosts of StatusNotifierItems, each running the watcher: gtk-sni-tray shows nothing else,
// xfce4-panel's systray plugin shows XEmbed icons too (one panel with that plugin alone, set up
// in the test's configuration folder, so its first start asks nothing).
struct SniHostCase {
    const char* pszName;
    const char* pszProgram;
    std::vector<std::string> args;
    std::string strConfigFile;  // below the test's XDG_CONFIG_HOME
    std::string strConfig;
};

const std::vector<SniHostCase> kSniHosts = {
    {"GtkSniTray", "gtk-sni-tray-standalone", {"--watcher", "--top", "--size", "32"}, "", ""},
    {"Xfce4PanelSystray",
     "xfce4-panel",
     {"--disable-wm-check"},
     "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-panel\" version=\"1.0\">\n"
     "<property name=\"configver\" type=\"int\" value=\"2\"/>\n"
     "<property name=\"panels\" type=\"array\"><value type=\"int\" value=\"1\"/>\n"
     "<property name=\"panel-1\" type=\"empty\">\n"
     "<property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
     "<property name=\"length\" type=\"uint\" value=\"100\"/>\n"
     "<property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
     "<property name=\"size\" type=\"uint\" value=\"32\"/>\n"
     "<property name=\"plugin-ids\" type=\"array\"><value type=\"int\" value=\"1\"/></property>\n"
     "</property></property>\n"
     "<property name=\"plugins\" type=\"empty\"><property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"
     "</property>\n</channel>\n"},
};

class DesktopShellOnSniHost : public DesktopShell, public ::testing::WithParamInterface<SniHostCase> { };

// The item is registered with its title, its menu read over D-Bus holds Help and Exit, activating
// the item opens the help address, and Exit asks first: No keeps Zavo, Yes ends it with status 0.
TEST_P(DesktopShellOnSniHost, TheItemsMenuOverDBusHasHelpAndExitActivationOpensHelpAndExitAsksFirst)
{
    const SniHostCase& c = GetParam();
    if (Which(c.pszProgram).empty()) GTEST_SKIP() << c.pszProgram << " is not installed (scripts/apt-packages.txt)";
    ASSERT_TRUE(m_tray.Signal(SIGTERM));
    ASSERT_TRUE(m_tray.WaitForExit(kWaitMs));
    if (!c.strConfigFile.empty()) {
        const std::filesystem::path config = Dir() + "/config/" + c.strConfigFile;
        std::filesystem::create_directories(config.parent_path());
        WriteFile(config.string(), c.strConfig);
    }
    ChildProcess host;
    StartSniHost(host, c.pszProgram, c.args);
    if (HasFatalFailure()) return;
    StartZavo();
    const std::string item = WaitForItem();
    ASSERT_FALSE(item.empty()) << RegisteredItems() << ZavoErr();
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: tray icon registered with the StatusNotifierWatcher")) << ZavoErr();
    const std::string path = "/org/ayatana/NotificationItem/zavo";
    const std::string props = Bus("--dest " + item + " --object-path " + path +
                                  " --method org.freedesktop.DBus.Properties.GetAll org.kde.StatusNotifierItem");
    EXPECT_NE(props.find("'Title': <'" + kTooltip + "'>"), std::string::npos) << props;
    EXPECT_NE(props.find("'Status': <'Active'>"), std::string::npos) << props;
    EXPECT_EQ(ZavoErr().find("zavo[gtk]: tray icon falls back to XEmbed"), std::string::npos) << ZavoErr();

    // The menu as the host reads it: labels and ids.
    const std::string menu = path + "/Menu";
    std::string layout;
    std::map<std::string, std::string> ids;
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() {
        layout = Bus("--dest " + item + " --object-path " + menu +
                     " --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []'");
        const std::regex entry("\\(([0-9]+), \\{[^}]*'label': <'([^']*)'>");
        for (auto it = std::sregex_iterator(layout.begin(), layout.end(), entry); it != std::sregex_iterator(); ++it) {
            std::string label = (*it)[2];
            label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
            ids[label] = (*it)[1];
        }
        return ids.count("Help") == 1 && ids.count("Exit") == 1;
    })) << layout;
    EXPECT_EQ(ids.size(), 2u) << layout;
    EXPECT_NE(layout.find("'type': <'separator'>"), std::string::npos) << layout;
    Geometry strip{0, 0, 1024, 48};
    Screenshot(std::string("08-sni-item-") + c.pszName, &strip);

    // The host's activation of the item runs the default command, Help.
    Bus("--dest " + item + " --object-path " + path + " --method org.kde.StatusNotifierItem.SecondaryActivate 0 0");
    ASSERT_TRUE(WaitUntil(kWaitMs, [&]() { return !Opened().empty(); })) << ZavoErr();
    EXPECT_EQ(Opened(), "https://app.ledgro.localhost:60343/help\n");

    const std::string click = "--dest " + item + " --object-path " + menu + " --method com.canonical.dbusmenu.Event " +
                              ids["Exit"] + " clicked '<int32 0>' 0";
    Bus(click);
    std::string box = WaitForBox();
    ASSERT_FALSE(box.empty()) << ZavoErr();
    Screenshot(std::string("09-sni-exit-confirmation-") + c.pszName);
    Tool("xdotool windowfocus --sync " + box + " key Return");
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: message box answered: 7")) << ZavoErr();
    EXPECT_TRUE(m_zavo.IsRunning());
    EXPECT_NE(RegisteredItems().find(item), std::string::npos) << "No took the item away";

    Bus(click);
    box = WaitForBox(box);
    ASSERT_FALSE(box.empty()) << ZavoErr();
    const Geometry g = GeometryOf(box);
    Tool("xdotool mousemove " + std::to_string(g.x + g.w / 4) + " " + std::to_string(g.y + g.h - 12) + " click 1");
    ASSERT_TRUE(m_zavo.WaitForExit(kWaitMs)) << ZavoErr();
    EXPECT_EQ(m_zavo.ExitCode(), 0);
    EXPECT_NE(Log().find("Unloaded Zavo Module: ZavoModuleScan"), std::string::npos) << Log();
    host.Signal(SIGTERM);
    host.WaitForExit(kWaitMs);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DesktopShellOnSniHost, ::testing::ValuesIn(kSniHosts),
                         [](const auto& info) { return std::string(info.param.pszName); });

// No host at all, then a StatusNotifierWatcher alone: the item is registered without a restart.
TEST_F(DesktopShell, WithoutAHostAWatcherStartedLaterGetsTheItem)
{
    ASSERT_TRUE(m_tray.Signal(SIGTERM));
    ASSERT_TRUE(m_tray.WaitForExit(kWaitMs));
    StartZavo();
    ASSERT_TRUE(WaitForTrace("zavo: No notification area (")) << ZavoErr();
    ChildProcess watcher;
    StartSniHost(watcher, "status-notifier-watcher", {});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForTrace("zavo[gtk]: StatusNotifierWatcher appeared: TaskbarCreated")) << ZavoErr();
    EXPECT_FALSE(WaitForItem().empty()) << RegisteredItems() << ZavoErr();
    EXPECT_TRUE(WaitForTrace("zavo[gtk]: tray icon registered with the StatusNotifierWatcher")) << ZavoErr();
    watcher.Signal(SIGTERM);
    watcher.WaitForExit(kWaitMs);
}

TEST_F(DesktopShell, WithoutADisplayItStartsOnTheHeadlessBackend)
{
    auto env = ZavoEnv();
    env["DISPLAY"] = "";
    ASSERT_TRUE(m_zavo.Start(BinDir() + "/zavo", {}, env, Dir() + "/zavo.err"));
    ASSERT_TRUE(WaitForTrace("zavo[headless]: tray icon added: " + kTooltip)) << ZavoErr();
    EXPECT_TRUE(m_zavo.IsRunning());
}

}  // namespace

namespace {

TEST_F(DesktopShell, HeadlessSwitchKeepsTheDesktopOutEvenWithADisplayAndATray)
{
    ASSERT_TRUE(m_zavo.Start(BinDir() + "/zavo", {"--headless"}, ZavoEnv(), Dir() + "/zavo.err"));
    ASSERT_TRUE(WaitForTrace("zavo[headless]: tray icon added: " + kTooltip)) << ZavoErr();
    EXPECT_TRUE(Tool("xdotool search --name '^" + kTooltip + "$'").empty());
    EXPECT_EQ(ZavoErr().find("zavo[gtk]"), std::string::npos);
}

}  // namespace
