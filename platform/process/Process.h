#pragma once
// Services of the running process: where it lives, where the user's data goes, the
// single-instance guard, and opening an address in the user's browser.
#include "platform/Types.h"

#include <string>
#include <vector>

// Full path of the running executable (/proc/self/exe; on Windows the module's file name).
std::string GetModuleFilePath();
// The executable's folder, ending in "/" (on Windows in "\\").
std::string GetModuleFolder();

// The roaming application-data folder: $XDG_CONFIG_HOME, or ~/.config when unset (on Windows
// the known folder RoamingAppData). False when it cannot be determined.
bool GetAppDataFolder(std::string& strFolder);
// The user's home folder: $HOME, or the account's entry when unset. False when neither is known.
bool GetHomeFolder(std::string& strFolder);
// The base folder of the user's data files: $XDG_DATA_HOME, or ~/.local/share when unset.
bool GetUserDataHome(std::string& strFolder);
// True when the process runs with the super-user's rights.
bool IsSuperUser();
// The running process's identifier, for messages that tell how to end it.
unsigned long GetOwnProcessId();
// Ends the process at once with nStatus: no static teardown, no library's own end (on Windows
// TerminateProcess, since ExitProcess runs every DLL's detach and hangs when a thread it has
// just ended held a lock they need, e.g. a driver's). Flush what must be kept first.
[[noreturn]] void EndProcessNow(int nStatus);

// A named lock held for the life of the process, local to the user's logon session: a lock file
// in $XDG_RUNTIME_DIR, or in /tmp/zavo-<uid> when unset (on Windows a named mutex). A folder that is not this user's own
// (a link, another owner, a mode other than 0700) could let another user hold or redirect the
// lock, so then the lock file goes into "zavo-run" in the application-data folder instead and
// GetFallbackReason() says why. Creating it when another process holds it reports
// ERROR_ALREADY_EXISTS, like a named mutex.
class CNamedMutex {
public:
    // strTempRoot holds the per-user folder when $XDG_RUNTIME_DIR is unset; tests give their own.
    CNamedMutex(const std::string& strName, DWORD& dwLastError, const std::string& strTempRoot = "/tmp");
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Empty unless the lock had to leave its usual folder; a line for the log then.
    const std::string& GetFallbackReason() const { return m_strFallbackReason; }

private:
    NativeHandle m_fd = kNoNativeHandle;
    std::string m_strFallbackReason;
};

// Opens an address with xdg-open, passed as one argument, never through a shell (on Windows
// with ShellExecute).
bool ShellOpenAddress(const std::string& strAddress);

// The command line the process was started with (set once by main).
void SetCommandLine(int argc, char** argv);
const std::vector<std::string>& GetCommandLineArgs();
