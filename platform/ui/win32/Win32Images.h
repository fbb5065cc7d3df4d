#pragma once
// The program's embedded images as the system's objects: icons for the notification area and
// bitmaps for dialog pictures. The caller destroys what it gets (DestroyIcon, DeleteObject).
#include "platform/ui/win32/Win32Ui.h"

// The icon group's image closest to nSize pixels (at least that wide when there is one); null
// when the group is missing.
HICON CreateIconFromGroup(unsigned nGroupId, int nSize);
// A bitmap resource (a .bmp file's bytes) as a device-dependent bitmap; null when it is missing
// or malformed.
HBITMAP CreateBitmapFromResource(unsigned nBitmapId);
