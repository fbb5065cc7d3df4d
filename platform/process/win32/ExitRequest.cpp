// The event is auto-reset and lives in the session's namespace (no "Global\" prefix), so only
// this user's installer, in this session, reaches this copy of Zavo. The waiting thread lives
// as long as the process.
#include "platform/process/ExitRequest.h"

#include "platform/win32/Win32.h"

#include <string>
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

bool SendExitRequest(std::string& strWhyNot)
{
    // Only a running Zavo holds the event: opening it, never creating it, tells whether one runs.
    HANDLE hEvent = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, win32::Wide(kExitRequestEventName).c_str());
    if (hEvent == nullptr) {
        strWhyNot = "no Zavo is running for this user in this session";
        return false;
    }
    const bool bSet = ::SetEvent(hEvent) != FALSE;
    ::CloseHandle(hEvent);
    if (!bSet) {
        strWhyNot = "the request to exit could not be sent (error " + std::to_string(::GetLastError()) + ")";
    }
    return bSet;
}
