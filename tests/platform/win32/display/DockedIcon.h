#pragma once
// Wine's window for an icon it docks into the X tray host: top-level until the host has embedded
// it, then inside the host's windows (foreign windows to Wine). Without a host Wine makes a
// standalone tray window instead. Null when no icon is docked. Types are deduced, so the
// backend's tests (which rename the system's window handle) and plain Win32 drivers share it.
#include <windows.h>

#include <string>

inline auto DockedIcon()
{
    auto hIcon = ::FindWindowW(L"__winex11_tray_icon", nullptr);
    for (auto hHost = ::FindWindowExW(nullptr, nullptr, L"__wine_x11_foreign_window", nullptr);
         hIcon == nullptr && hHost != nullptr;
         hHost = ::FindWindowExW(nullptr, hHost, L"__wine_x11_foreign_window", nullptr)) {
        ::EnumChildWindows(
            hHost,
            [](decltype(hIcon) h, LPARAM p) -> BOOL {
                wchar_t name[64] = {};
                ::GetClassNameW(h, name, 64);
                if (std::wstring(name) != L"__winex11_tray_icon") return TRUE;
                *reinterpret_cast<decltype(hIcon)*>(p) = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&hIcon));
    }
    return hIcon;
}
