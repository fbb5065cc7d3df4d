// GtkStatusIcon is deprecated in GTK 3 but still shipped by 3.24, and it is the XEmbed tray icon:
// the StatusNotifierItem's fallback where no watcher runs.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/ui/gtk/posix/GtkBackend.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/IconGroup.h"
#include "platform/ui/Menu.h"
#include "platform/Resources.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace {

constexpr UINT kMsgRunOnUiThread = WM_USER + 1;

// What the backend showed, on standard error for the display tests (ZAVO_UI_TRACE=1); a user's
// terminal stays quiet.
bool TraceWanted()
{
    static const bool bWanted = [] {
        const char* psz = std::getenv("ZAVO_UI_TRACE");
        return psz != nullptr && std::strcmp(psz, "1") == 0;
    }();
    return bWanted;
}

void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* fmt, ...)
{
    if (!TraceWanted()) {
        return;
    }
    std::va_list args;
    va_start(args, fmt);
    std::fputs("zavo[gtk]: ", stderr);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// "&Help" marks its mnemonic with "&"; GTK uses "_".
std::string ToMnemonic(const std::string& strText)
{
    std::string out;
    for (size_t i = 0; i < strText.size(); ++i) {
        char c = strText[i];
        if (c == '&') {
            if (i + 1 < strText.size() && strText[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

// Runs GTK while the thread's queue is empty; see the header.
gboolean OnQueueReadable(gint, GIOCondition, gpointer)
{
    return G_SOURCE_CONTINUE;
}

void WaitRunningGtk(CWaitable& queueReady)
{
    guint source = g_unix_fd_add(queueReady.GetFd(), G_IO_IN, OnQueueReadable, nullptr);
    while (WaitForSingleObject(queueReady, 0) != WAIT_OBJECT_0) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(source);
}

GdkPixbuf* PixbufFromIcon(const IconImage& image)
{
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.nWidth, image.nHeight, image.nWidth * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

GdkPixbuf* PixbufFromBitmapResource(unsigned nID)
{
    std::string_view bytes;
    if (!FindResourceBytes(RT_BITMAP, nID, bytes)) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            g_object_ref(pixbuf);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// GtkDialog answers a close (Escape, the close box) with a response and then lets the window be
// destroyed; ours are destroyed by their owner once its modal loop has seen the answer.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer)
{
    return TRUE;
}

// Message box buttons by the low four bits of the style.
struct BoxButton {
    const char* pszLabel;
    int nAnswer;
};
struct BoxButtons {
    UINT nStyle;
    std::vector<BoxButton> buttons;
    int nOnClose;  // the answer when the box is closed without a button
};
const std::vector<BoxButtons>& BoxButtonTable()
{
    static const std::vector<BoxButtons> table = {
        {MB_OK, {{"_OK", IDOK}}, IDOK},
        {0x1 /* OK, Cancel */, {{"_OK", IDOK}, {"_Cancel", IDCANCEL}}, IDCANCEL},
        {0x3 /* Yes, No, Cancel */, {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}}, IDCANCEL},
        {MB_YESNO, {{"_Yes", IDYES}, {"_No", IDNO}}, IDNO},
    };
    return table;
}

GtkMessageType MessageTypeOf(UINT nType)
{
    switch (nType & 0xF0) {
    case 0x10: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONEXCLAMATION: return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
    }
}

// The backend's own window on the user-interface thread: other threads send it their calls.
class CGtkCallWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgRunOnUiThread) {
            return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CGtkBackend;

// One icon: a StatusNotifierItem (libayatana-appindicator) whose XEmbed fallback, made by the
// library when no watcher runs, is our own GtkStatusIcon (so clicks and the menu are as on any
// XEmbed tray).
struct TrayIcon {
    CGtkBackend* pBackend = nullptr;
    NotifyIconData data;
    AppIndicator* pIndicator = nullptr;
    GtkStatusIcon* pStatus = nullptr;  // while the library falls back to XEmbed
    GtkWidget* pItemMenu = nullptr;  // the item's menu (a reference of ours)
    std::string strItemMenu;  // what it shows, and whose commands
    HWND hItemMenuOwner = HWND_NONE;
    std::vector<IconImage> images;
    bool bEmbeddedOnce = false;
};

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kIconName = "zavo-tray";
constexpr const char* kIconKey = "zavo-tray-icon";
// The icon whose indicator is being made: the library may ask for its fallback before the
// object is ours to label.
TrayIcon* g_pConstructing = nullptr;

TrayIcon* IconOf(AppIndicator* pIndicator)
{
    auto* pIcon = static_cast<TrayIcon*>(g_object_get_data(G_OBJECT(pIndicator), kIconKey));
    return pIcon != nullptr ? pIcon : g_pConstructing;
}

GtkStatusIcon* MakeFallback(AppIndicator* pIndicator);
void DropFallback(AppIndicator* pIndicator, GtkStatusIcon* pStatus);

struct ZavoIndicator {
    AppIndicator parent;
};
struct ZavoIndicatorClass {
    AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(ZavoIndicator, zavo_indicator, APP_INDICATOR_TYPE)

void zavo_indicator_init(ZavoIndicator*) { }

void zavo_indicator_class_init(ZavoIndicatorClass* pClass)
{
    pClass->parent_class.fallback = MakeFallback;
    pClass->parent_class.unfallback = DropFallback;
}

// Whether a StatusNotifierWatcher owns its name on the session bus (bounded: a bus that does
// not answer counts as none).
bool WatcherPresent()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean bOwned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &bOwned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return bOwned != FALSE;
}

// The icon as a PNG in a private folder of the session's runtime folder, which the host reads
// through the item's IconThemePath; the folder, or empty when it cannot be written.
std::string WriteIconFile(const std::vector<IconImage>& images)
{
    const IconImage* pImage = PickIconImage(images, 32);
    if (pImage == nullptr) {
        return std::string();
    }
    const std::string strFolder = std::string(g_get_user_runtime_dir()) + "/zavo-icons";
    if (g_mkdir_with_parents(strFolder.c_str(), 0700) != 0) {
        return std::string();
    }
    GdkPixbuf* pixbuf = PixbufFromIcon(*pImage);
    const std::string strPath = strFolder + "/" + kIconName + ".png";
    const bool bSaved = gdk_pixbuf_save(pixbuf, strPath.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return bSaved ? strFolder : std::string();
}

class CGtkBackend : public IUiBackend {
public:
    CGtkBackend()
    {
        m_uiThread = std::this_thread::get_id();
        m_callWnd.CreateWnd("Zavo GTK backend");
        SetCurrentThreadMessageWaitHook(&WaitRunningGtk);
        WatchForTrayManager();
        m_watcherWatch = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          OnWatcherAppeared, nullptr, this, nullptr);
    }
    ~CGtkBackend() override
    {
        g_bus_unwatch_name(m_watcherWatch);
        if (m_pRoot != nullptr) gdk_window_remove_filter(m_pRoot, OnRootEvent, this);
        for (auto& [key, pIcon] : m_icons) {
            DestroyIcon(pIcon);
        }
        if (m_pMenu != nullptr) gtk_widget_destroy(m_pMenu);
        if (m_pTrigger != nullptr) gdk_event_free(m_pTrigger);
        SetCurrentThreadMessageWaitHook(nullptr);
    }

    const char* GetName() const override { return "gtk"; }

    bool ShellNotifyIcon(UINT nMessage, const NotifyIconData& data) override
    {
        return RunOnUiThread([&]() -> LRESULT { return Notify(nMessage, data); }) != 0;
    }

    // The StatusNotifierItem's menu, which its host shows itself (over com.canonical.dbusmenu);
    // activating the item (the host's secondary activation) runs the default command.
    void SetTrayMenu(const NotifyIconData& data, const CMenu& popup, HWND hOwner) override
    {
        RunOnUiThread([&]() -> LRESULT {
            auto it = m_icons.find(std::make_pair(data.hWnd, data.uID));
            if (it == m_icons.end()) return FALSE;
            GtkWidget* pDefault = nullptr;
            GtkWidget* pMenu = BuildMenu(popup, hOwner, &pDefault);
            const std::string strShown = DescribeMenu(pMenu);
            // The library's dbusmenu server keeps the menu it has: the same one is not given twice.
            if (strShown == it->second->strItemMenu && hOwner == it->second->hItemMenuOwner) {
                gtk_widget_destroy(pMenu);
                return TRUE;
            }
            it->second->strItemMenu = strShown;
            it->second->hItemMenuOwner = hOwner;
            SetItemMenu(it->second, pMenu, pDefault);
            Trace("tray item menu: %s", strShown.c_str());
            return TRUE;
        });
    }

    int MessageBox(HWND, const std::string& strText, const std::string& strCaption, UINT nType) override
    {
        return static_cast<int>(RunOnUiThread([&]() -> LRESULT { return RunMessageBox(strText, strCaption, nType); }));
    }

    std::string WhyNoNotificationArea() override
    {
        return static_cast<bool>(RunOnUiThread([&]() -> LRESULT { return TrayHostPresent() || WatcherPresent(); }))
                   ? std::string()
                   : "no StatusNotifierWatcher on the session bus, no XEmbed notification area on display " +
                         DisplayName();
    }

    bool ShowDesktopNotification(const std::string& strTitle, const std::string& strText) override
    {
        return RunOnUiThread([&]() -> LRESULT { return SendNotification(strTitle, strText); }) != 0;
    }

    ShellVersion GetShellVersion() override
    {
        // The XEmbed tray takes everything our icon record carries: it counts as a current shell.
        return ShellVersion{true, 6, 1, 7601};
    }

    bool TrackPopupMenu(const CMenu& popup, HWND hOwner) override
    {
        return RunOnUiThread([&]() -> LRESULT { return PopUpMenu(popup, hOwner); }) != 0;
    }

    bool ShowDialog(HWND hDlg, const DialogTemplate& dialog) override
    {
        return RunOnUiThread([&]() -> LRESULT { return BuildDialog(hDlg, dialog); }) != 0;
    }

    void BringDialogToFront(HWND hDlg) override
    {
        RunOnUiThread([&]() -> LRESULT {
            auto it = m_dialogs.find(hDlg);
            if (it != m_dialogs.end()) gtk_window_present(GTK_WINDOW(it->second));
            return 0;
        });
    }

    void CloseDialog(HWND hDlg) override
    {
        RunOnUiThread([&]() -> LRESULT {
            auto it = m_dialogs.find(hDlg);
            if (it != m_dialogs.end()) {
                gtk_widget_destroy(it->second);
                m_dialogs.erase(it);
            }
            return 0;
        });
    }

private:
    LRESULT RunOnUiThread(std::function<LRESULT()> fn)
    {
        if (std::this_thread::get_id() == m_uiThread) {
            return fn();
        }
        // 0 when the user-interface thread has ended: nothing is shown any more.
        return SendMessage(m_callWnd.GetSafeHwnd(), kMsgRunOnUiThread, 0, reinterpret_cast<LPARAM>(&fn));
    }

    // ---- notification-area icon ----

    static bool TrayHostPresent()
    {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            return false;
        }
        char name[64];
        std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d",
                      gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
        return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, name, False)) != None;
    }

    static std::string DisplayName()
    {
        GdkDisplay* display = gdk_display_get_default();
        return display != nullptr ? gdk_display_get_name(display) : "(none)";
    }

    // A tray host that starts announces itself to the root window (MANAGER); while no icon of
    // ours exists it is told to every window as "TaskbarCreated", so a program that found no
    // notification area at its start adds its icon now. Icons that exist follow their own host.
    void WatchForTrayManager()
    {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            return;
        }
        m_pRoot = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        gdk_window_set_events(m_pRoot, GdkEventMask(gdk_window_get_events(m_pRoot) | GDK_STRUCTURE_MASK));
        gdk_window_add_filter(m_pRoot, OnRootEvent, this);
    }

    static GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer user)
    {
        auto* pBackend = static_cast<CGtkBackend*>(user);
        const XEvent* event = static_cast<const XEvent*>(xevent);
        if (event->type != ClientMessage || !pBackend->m_icons.empty()) {
            return GDK_FILTER_CONTINUE;
        }
        Display* xdisplay = event->xclient.display;
        if (event->xclient.message_type == XInternAtom(xdisplay, "MANAGER", False) && TrayHostPresent()) {
            Trace("tray host appeared: TaskbarCreated");
            BroadcastMessage(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        }
        return GDK_FILTER_CONTINUE;
    }

    // A watcher that runs while no icon of ours exists, as a tray host's MANAGER above (the
    // first answer of the watch may come after the program found no notification area).
    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer user)
    {
        if (static_cast<CGtkBackend*>(user)->m_icons.empty()) {
            Trace("StatusNotifierWatcher appeared: TaskbarCreated");
            BroadcastMessage(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        }
    }

    // org.freedesktop.Notifications' Notify, without waiting for its answer: a busy or missing
    // service must not hold the user-interface thread.
    static LRESULT SendNotification(const std::string& strTitle, const std::string& strText)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) {
            Trace("no session bus: no notification");
            return FALSE;
        }
        GVariant* params = g_variant_new("(susssasa{sv}i)", "Zavo", 0u, "dialog-information", strTitle.c_str(),
                                         strText.c_str(), nullptr, nullptr, -1);
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, OnNotified, nullptr);
        g_object_unref(bus);
        Trace("notification sent: %s", strTitle.c_str());
        return TRUE;
    }

    static void OnNotified(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            Trace("notification shown");
        } else {
            Trace("notification not shown: %s", error->message);
            g_error_free(error);
        }
    }

    LRESULT Notify(UINT nMessage, const NotifyIconData& data)
    {
        const auto key = std::make_pair(data.hWnd, data.uID);
        auto it = m_icons.find(key);
        switch (nMessage) {
        case NIM_ADD: {
            if (it != m_icons.end() || (!TrayHostPresent() && !WatcherPresent())) {
                return FALSE;
            }
            auto* pIcon = new TrayIcon();
            pIcon->pBackend = this;
            pIcon->data = data;
            const std::string strIconFolder =
                LoadIconGroup(data.hIcon, pIcon->images) ? WriteIconFile(pIcon->images) : std::string();
            if (strIconFolder.empty()) {
                delete pIcon;
                return FALSE;
            }
            g_pConstructing = pIcon;
            pIcon->pIndicator = APP_INDICATOR(
                g_object_new(zavo_indicator_get_type(), "id", "zavo", "category", "ApplicationStatus", nullptr));
            g_object_set_data(G_OBJECT(pIcon->pIndicator), kIconKey, pIcon);
            g_pConstructing = nullptr;
            g_signal_connect(pIcon->pIndicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                             G_CALLBACK(OnConnectionChanged), pIcon);
            app_indicator_set_icon_theme_path(pIcon->pIndicator, strIconFolder.c_str());
            app_indicator_set_icon_full(pIcon->pIndicator, kIconName, "Zavo");
            // The item needs a menu from the start; the program's comes with SetTrayMenu.
            SetItemMenu(pIcon, gtk_menu_new(), nullptr);
            ApplyIconData(pIcon, 16);
            m_icons[key] = pIcon;
            Trace("tray icon added: %s", data.szTip.c_str());
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == m_icons.end()) return FALSE;
            it->second->data = data;
            ApplyIconData(it->second,
                          it->second->pStatus != nullptr ? gtk_status_icon_get_size(it->second->pStatus) : 16);
            return TRUE;
        case NIM_DELETE:
            if (it == m_icons.end()) return FALSE;
            DestroyIcon(it->second);
            m_icons.erase(it);
            Trace("tray icon removed");
            return TRUE;
        case NIM_SETVERSION:
            if (it == m_icons.end()) return FALSE;
            it->second->data.uVersion = data.uVersion;
            return TRUE;
        default: return FALSE;
        }
    }

    static void ApplyIconData(TrayIcon* pIcon, int nSize)
    {
        const NotifyIconData& data = pIcon->data;
        const bool bHidden =
            (data.uFlags & NIF_STATE) && (data.dwStateMask & NIS_HIDDEN) && (data.dwState & NIS_HIDDEN);
        if (data.uFlags & NIF_TIP) {
            app_indicator_set_title(pIcon->pIndicator, data.szTip.c_str());
        }
        app_indicator_set_status(pIcon->pIndicator,
                                 bHidden ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
        if (pIcon->pStatus == nullptr) {
            return;
        }
        ApplyPixbuf(pIcon, nSize);
        if (data.uFlags & NIF_TIP) {
            gtk_status_icon_set_tooltip_text(pIcon->pStatus, data.szTip.c_str());
            gtk_status_icon_set_title(pIcon->pStatus, data.szTip.c_str());
        }
        gtk_status_icon_set_visible(pIcon->pStatus, !bHidden);
    }

public:
    // The library's fallback: our XEmbed icon, with the clicks every XEmbed tray gives.
    static GtkStatusIcon* MakeStatusIcon(TrayIcon* pIcon)
    {
        pIcon->pStatus = gtk_status_icon_new();
        gtk_status_icon_set_name(pIcon->pStatus, "zavo");
        g_signal_connect(pIcon->pStatus, "button-press-event", G_CALLBACK(OnButtonPress), pIcon);
        g_signal_connect(pIcon->pStatus, "button-release-event", G_CALLBACK(OnButtonRelease), pIcon);
        g_signal_connect(pIcon->pStatus, "size-changed", G_CALLBACK(OnSizeChanged), pIcon);
        g_signal_connect(pIcon->pStatus, "notify::embedded", G_CALLBACK(OnEmbeddedChanged), pIcon);
        ApplyIconData(pIcon, 16);
        Trace("tray icon falls back to XEmbed");
        // One reference for the library, one of ours (released in ReleaseStatusIcon).
        g_object_ref(pIcon->pStatus);
        return pIcon->pStatus;
    }

    static void ReleaseStatusIcon(TrayIcon* pIcon)
    {
        if (pIcon->pStatus == nullptr) {
            return;
        }
        g_signal_handlers_disconnect_by_data(pIcon->pStatus, pIcon);
        gtk_status_icon_set_visible(pIcon->pStatus, FALSE);
        g_object_unref(pIcon->pStatus);
        pIcon->pStatus = nullptr;
        pIcon->bEmbeddedOnce = false;
    }

private:
    // The item's menu and its activation target (the default item); the menu before stays
    // alive until the new one is in place, the library looking at the target before.
    static void SetItemMenu(TrayIcon* pIcon, GtkWidget* pMenu, GtkWidget* pDefault)
    {
        GtkWidget* pOld = pIcon->pItemMenu;
        pIcon->pItemMenu = GTK_WIDGET(g_object_ref_sink(pMenu));
        app_indicator_set_menu(pIcon->pIndicator, GTK_MENU(pMenu));
        if (pDefault != nullptr) {
            app_indicator_set_secondary_activate_target(pIcon->pIndicator, pDefault);
        }
        if (pOld != nullptr) {
            g_object_unref(pOld);
        }
    }

    static void OnConnectionChanged(AppIndicator*, gboolean bConnected, gpointer)
    {
        Trace(bConnected ? "tray icon registered with the StatusNotifierWatcher"
                         : "tray icon: the StatusNotifierWatcher is gone");
    }

    // The tray tells the size it gives the icon; the group's best image is scaled to it.
    static void ApplyPixbuf(TrayIcon* pIcon, int nSize)
    {
        if (const IconImage* pImage = PickIconImage(pIcon->images, nSize > 0 ? nSize : 16)) {
            GdkPixbuf* pixbuf = PixbufFromIcon(*pImage);
            if (nSize > 0 && pImage->nWidth != nSize) {
                GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, nSize, nSize, GDK_INTERP_BILINEAR);
                g_object_unref(pixbuf);
                pixbuf = scaled;
            }
            gtk_status_icon_set_from_pixbuf(pIcon->pStatus, pixbuf);
            g_object_unref(pixbuf);
        }
    }

    void DestroyIcon(TrayIcon* pIcon)
    {
        // The library may drop its fallback while it goes: the icon is still there for that.
        app_indicator_set_status(pIcon->pIndicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(pIcon->pIndicator);
        ReleaseStatusIcon(pIcon);
        if (pIcon->pItemMenu != nullptr) {
            g_object_unref(pIcon->pItemMenu);
        }
        delete pIcon;
    }

    static void PostMouse(TrayIcon* pIcon, UINT nMouseMessage)
    {
        if (pIcon->data.uFlags & NIF_MESSAGE) {
            PostMessage(pIcon->data.hWnd, pIcon->data.uCallbackMessage, pIcon->data.uID, nMouseMessage);
        }
    }

    static gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer user)
    {
        auto* pIcon = static_cast<TrayIcon*>(user);
        if (event->button == 1) {
            PostMouse(pIcon, event->type == GDK_2BUTTON_PRESS ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        } else if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
            PostMouse(pIcon, WM_RBUTTONDOWN);
        }
        return TRUE;
    }

    static gboolean OnButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer user)
    {
        auto* pIcon = static_cast<TrayIcon*>(user);
        if (event->button == 1) {
            PostMouse(pIcon, WM_LBUTTONUP);
        } else if (event->button == 3) {
            // The menu that this click asks for pops up with the click as its trigger.
            CGtkBackend* pBackend = pIcon->pBackend;
            if (pBackend->m_pTrigger != nullptr) gdk_event_free(pBackend->m_pTrigger);
            pBackend->m_pTrigger = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
            PostMouse(pIcon, WM_RBUTTONUP);
        }
        return TRUE;
    }

    static gboolean OnSizeChanged(GtkStatusIcon*, gint nSize, gpointer user)
    {
        ApplyPixbuf(static_cast<TrayIcon*>(user), nSize);
        return TRUE;
    }

    // The tray host went away and a new one took over: tell every window, as the shell does
    // with its "TaskbarCreated" broadcast.
    static void OnEmbeddedChanged(GtkStatusIcon* pStatus, GParamSpec*, gpointer user)
    {
        auto* pIcon = static_cast<TrayIcon*>(user);
        CGtkBackend* pBackend = pIcon->pBackend;
        if (!gtk_status_icon_is_embedded(pStatus)) {
            if (pIcon->bEmbeddedOnce) {
                pBackend->m_bHostLost = true;
                Trace("tray host gone");
            }
            return;
        }
        Trace("tray icon embedded");
        pIcon->bEmbeddedOnce = true;
        if (pBackend->m_bHostLost) {
            pBackend->m_bHostLost = false;
            Trace("tray host back: TaskbarCreated");
            BroadcastMessage(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        }
    }

    // ---- menus ----

    struct MenuCommand {
        HWND hOwner;
        UINT nID;
    };

    static void OnMenuItemActivate(GtkMenuItem*, gpointer user)
    {
        auto* pCommand = static_cast<MenuCommand*>(user);
        PostMessage(pCommand->hOwner, WM_COMMAND, MAKEWPARAM(pCommand->nID, 0), 0);
    }

    static GtkWidget* BuildMenu(const CMenu& menu, HWND hOwner, GtkWidget** ppDefault = nullptr)
    {
        GtkWidget* pMenu = gtk_menu_new();
        for (const auto& item : menu.GetItems()) {
            GtkWidget* pItem = nullptr;
            if (item.bSeparator) {
                pItem = gtk_separator_menu_item_new();
            } else {
                pItem = gtk_menu_item_new_with_mnemonic(ToMnemonic(item.strText).c_str());
                if (item.bDefault) {
                    if (ppDefault != nullptr) *ppDefault = pItem;
                    GtkWidget* pLabel = gtk_bin_get_child(GTK_BIN(pItem));
                    gchar* escaped = g_markup_escape_text(ToMnemonic(item.strText).c_str(), -1);
                    std::string markup = std::string("<b>") + escaped + "</b>";
                    g_free(escaped);
                    gtk_label_set_markup_with_mnemonic(GTK_LABEL(pLabel), markup.c_str());
                }
                if (item.pPopup) {
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(pItem), BuildMenu(*item.pPopup, hOwner));
                } else {
                    g_signal_connect_data(
                        pItem, "activate", G_CALLBACK(OnMenuItemActivate), new MenuCommand{hOwner, item.nID},
                        [](gpointer p, GClosure*) { delete static_cast<MenuCommand*>(p); }, GConnectFlags(0));
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(pMenu), pItem);
        }
        gtk_widget_show_all(pMenu);
        return pMenu;
    }

    // What the menu widgets show, for the trace: "Help (bold) | - | Exit".
    static std::string DescribeMenu(GtkWidget* pMenu)
    {
        std::string out;
        GList* children = gtk_container_get_children(GTK_CONTAINER(pMenu));
        for (GList* l = children; l != nullptr; l = l->next) {
            GtkWidget* pItem = GTK_WIDGET(l->data);
            out += out.empty() ? "" : " | ";
            if (GTK_IS_SEPARATOR_MENU_ITEM(pItem)) {
                out += "-";
                continue;
            }
            GtkWidget* pLabel = gtk_bin_get_child(GTK_BIN(pItem));
            if (pLabel != nullptr && GTK_IS_LABEL(pLabel)) {
                out += gtk_label_get_text(GTK_LABEL(pLabel));
                if (gtk_label_get_use_markup(GTK_LABEL(pLabel)) &&
                    g_str_has_prefix(gtk_label_get_label(GTK_LABEL(pLabel)), "<b>")) {
                    out += " (bold)";
                }
            }
        }
        g_list_free(children);
        return out;
    }

    LRESULT PopUpMenu(const CMenu& popup, HWND hOwner)
    {
        // The previous menu is kept until now: its item's "activate" comes after it closes.
        if (m_pMenu != nullptr) {
            gtk_widget_destroy(m_pMenu);
        }
        m_pMenu = BuildMenu(popup, hOwner);
        gtk_menu_popup_at_pointer(GTK_MENU(m_pMenu), m_pTrigger);
        Trace("menu shown: %s", DescribeMenu(m_pMenu).c_str());
        return TRUE;
    }

    // ---- message boxes ----

    struct BoxState {
        bool bDone = false;
        int nResponse = GTK_RESPONSE_NONE;
    };

    static void OnBoxResponse(GtkDialog*, gint nResponse, gpointer user)
    {
        auto* pState = static_cast<BoxState*>(user);
        pState->nResponse = nResponse;
        pState->bDone = true;
        // The modal loop waits in GetMessage: a message of its own wakes it to see the answer.
        PostMessage(HWND_NONE, WM_NULL, 0, 0);
    }

    LRESULT RunMessageBox(const std::string& strText, const std::string& strCaption, UINT nType)
    {
        const auto& table = BoxButtonTable();
        auto row =
            std::find_if(table.begin(), table.end(), [&](const BoxButtons& b) { return b.nStyle == (nType & 0xF); });
        if (row == table.end()) {
            row = table.begin();
        }
        std::string strShown = strText;
        while (!strShown.empty() && strShown.back() == '\n') {
            strShown.pop_back();
        }
        GtkWidget* pBox = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), MessageTypeOf(nType), GTK_BUTTONS_NONE,
                                                 "%s", strShown.c_str());
        gtk_window_set_title(GTK_WINDOW(pBox), strCaption.c_str());
        gtk_window_set_position(GTK_WINDOW(pBox), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(pBox), TRUE);
        for (const auto& button : row->buttons) {
            gtk_dialog_add_button(GTK_DIALOG(pBox), button.pszLabel, button.nAnswer);
        }
        const size_t nDefault = std::min<size_t>((nType >> 8) & 0xF, row->buttons.size() - 1);
        const int nDefaultAnswer = row->buttons[nDefault].nAnswer;
        gtk_dialog_set_default_response(GTK_DIALOG(pBox), nDefaultAnswer);
        BoxState state;
        g_signal_connect(pBox, "response", G_CALLBACK(OnBoxResponse), &state);
        g_signal_connect(pBox, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
        gtk_widget_show_all(pBox);
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(pBox), nDefaultAnswer));
        gtk_window_present(GTK_WINDOW(pBox));
        Trace("message box shown \"%s\": %s (default %d)", strCaption.c_str(), strShown.c_str(), nDefaultAnswer);

        // A WM_QUIT while the box is open ends it without an answer: the application is ending.
        const bool bAnswered = RunModalLoop(state.bDone);
        g_signal_handlers_disconnect_by_data(pBox, &state);
        gtk_widget_destroy(pBox);
        int nAnswer = 0;
        if (bAnswered) {
            nAnswer = state.nResponse >= 0 ? state.nResponse : row->nOnClose;
        }
        Trace("message box answered: %d", nAnswer);
        return nAnswer;
    }

    // ---- dialogs ----

    struct DialogLink {
        HWND hDlg;
    };

    static void OnDialogResponse(GtkDialog*, gint nResponse, gpointer user)
    {
        auto* pLink = static_cast<DialogLink*>(user);
        const UINT nID = nResponse >= 0 ? static_cast<UINT>(nResponse) : IDCANCEL;
        PostMessage(pLink->hDlg, WM_COMMAND, MAKEWPARAM(nID, 0), 0);
    }

    LRESULT BuildDialog(HWND hDlg, const DialogTemplate& dialog)
    {
        if (m_dialogs.count(hDlg) != 0) {
            return FALSE;
        }
        GtkWidget* pDialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(pDialog), dialog.strTitle.c_str());
        gtk_window_set_resizable(GTK_WINDOW(pDialog), FALSE);
        gtk_window_set_position(GTK_WINDOW(pDialog), GTK_WIN_POS_CENTER);
        GtkWidget* pContent = gtk_dialog_get_content_area(GTK_DIALOG(pDialog));
        gtk_box_set_spacing(GTK_BOX(pContent), 8);
        gtk_container_set_border_width(GTK_CONTAINER(pDialog), 8);

        // Controls in reading order; those on one line of the template share a row.
        std::vector<const DialogControl*> controls;
        for (const auto& control : dialog.controls) {
            if (control.eKind != DialogControl::Kind::Button) controls.push_back(&control);
        }
        std::stable_sort(controls.begin(), controls.end(), [](const DialogControl* a, const DialogControl* b) {
            return a->y != b->y ? a->y < b->y : a->x < b->x;
        });
        GtkWidget* pRow = nullptr;
        int nRowY = -1000;
        std::string strTexts;
        for (const DialogControl* pControl : controls) {
            if (pRow == nullptr || pControl->y - nRowY > 2) {
                pRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
                gtk_widget_set_halign(pRow, GTK_ALIGN_CENTER);
                gtk_box_pack_start(GTK_BOX(pContent), pRow, FALSE, FALSE, 0);
                nRowY = pControl->y;
            }
            GtkWidget* pWidget = nullptr;
            if (pControl->eKind == DialogControl::Kind::Picture) {
                GdkPixbuf* pixbuf = PixbufFromBitmapResource(pControl->nBitmapId);
                if (pixbuf == nullptr) continue;
                // The picture is large: shown at a third of its size, which keeps its proportions.
                const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
                const int cw = std::min(w, 384);
                GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, cw, h * cw / w, GDK_INTERP_BILINEAR);
                pWidget = gtk_image_new_from_pixbuf(scaled);
                g_object_unref(scaled);
                g_object_unref(pixbuf);
            } else {
                pWidget = gtk_label_new(pControl->strText.c_str());
                strTexts += strTexts.empty() ? "" : " | ";
                strTexts += pControl->strText;
            }
            gtk_box_pack_start(GTK_BOX(pRow), pWidget, FALSE, FALSE, 0);
        }
        for (const auto& control : dialog.controls) {
            if (control.eKind == DialogControl::Kind::Button) {
                gtk_dialog_add_button(GTK_DIALOG(pDialog), ToMnemonic(control.strText).c_str(), control.nID);
            }
        }
        gtk_dialog_set_default_response(GTK_DIALOG(pDialog), dialog.GetDefaultButton());
        g_signal_connect_data(
            pDialog, "response", G_CALLBACK(OnDialogResponse), new DialogLink{hDlg},
            [](gpointer p, GClosure*) { delete static_cast<DialogLink*>(p); }, GConnectFlags(0));
        g_signal_connect(pDialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
        gtk_widget_show_all(pDialog);
        if (GtkWidget* pDefault = gtk_dialog_get_widget_for_response(GTK_DIALOG(pDialog), dialog.GetDefaultButton())) {
            gtk_widget_grab_focus(pDefault);
        }
        gtk_window_present(GTK_WINDOW(pDialog));
        m_dialogs[hDlg] = pDialog;
        Trace("dialog shown \"%s\": %s", dialog.strTitle.c_str(), strTexts.c_str());
        return TRUE;
    }

    std::thread::id m_uiThread;
    CGtkCallWindow m_callWnd;
    std::map<std::pair<HWND, UINT>, TrayIcon*> m_icons;
    std::map<HWND, GtkWidget*> m_dialogs;
    GtkWidget* m_pMenu = nullptr;
    GdkEvent* m_pTrigger = nullptr;
    GdkWindow* m_pRoot = nullptr;
    guint m_watcherWatch = 0;
    bool m_bHostLost = false;
};

GtkStatusIcon* MakeFallback(AppIndicator* pIndicator)
{
    TrayIcon* pIcon = IconOf(pIndicator);
    return pIcon != nullptr ? CGtkBackend::MakeStatusIcon(pIcon) : nullptr;
}

// A watcher came: the item is registered there, the XEmbed icon goes.
void DropFallback(AppIndicator* pIndicator, GtkStatusIcon*)
{
    if (TrayIcon* pIcon = IconOf(pIndicator)) {
        Trace("tray icon leaves XEmbed for the StatusNotifierWatcher");
        CGtkBackend::ReleaseStatusIcon(pIcon);
    }
}

const bool g_bRegistered = RegisterDesktopBackendFactory(&CreateGtkBackend);

}  // namespace

std::unique_ptr<IUiBackend> CreateGtkBackend(std::string& strWhyNot)
{
    (void)g_bRegistered;
    // The XEmbed tray exists on X11 only; on a Wayland session GTK talks to its X server.
    gdk_set_allowed_backends("x11");
    g_set_prgname("zavo");
    if (!gtk_init_check(nullptr, nullptr)) {
        strWhyNot = "no X display could be opened";
        return nullptr;
    }
    g_set_application_name("Zavo");
    return std::make_unique<CGtkBackend>();
}
