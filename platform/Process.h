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

// A named lock held for the life of the process, local to the user's logon session
// (a lock file in $XDG_RUNTIME_DIR, or /tmp/zavo-<uid>; on Windows a named mutex). Creating it
// when another process holds it reports ERROR_ALREADY_EXISTS, like a named mutex.
class CNamedMutex {
public:
    CNamedMutex(const std::string& strName, DWORD& dwLastError);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

private:
    NativeHandle m_fd = kNoNativeHandle;
};

// Opens an address with xdg-open, passed as one argument, never through a shell (on Windows
// with ShellExecute).
bool ShellOpenAddress(const std::string& strAddress);

// The command line the process was started with (set once by main).
void SetCommandLine(int argc, char** argv);
const std::vector<std::string>& GetCommandLineArgs();
