// The event is auto-reset and lives in the session's namespace (no "Global\" prefix), so only
// this user's installer, in this session, reaches this copy of Zavo. The waiting thread lives
// as long as the process.
#include "platform/process/ExitRequest.h"

#include "platform/win32/Win32.h"

#include <thread>
#include <utility>

bool InstallExitRequestHandler(std::function<void()> onRequest)
{
    HANDLE hEvent = ::CreateEventW(nullptr, FALSE, FALSE, win32::Wide(kExitRequestEventName).c_str());
    if (hEvent == nullptr) {
        return false;
    }
    std::thread([hEvent, onRequest = std::move(onRequest)]() {
        while (::WaitForSingleObject(hEvent, INFINITE) == WAIT_OBJECT_0) {
            onRequest();
        }
    }).detach();
    return true;
}
