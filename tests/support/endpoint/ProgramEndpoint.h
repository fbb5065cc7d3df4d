#pragma once
// The endpoint served by the built program in a process of its own, for running the end-to-end
// suites against another build of it: zavo.exe under Wine, started from a Linux suite. Named by
// the environment:
//   ZAVO_E2E_PROGRAM  the program to serve (copied beside the test's certificate and key)
//   ZAVO_E2E_RUNNER   what starts it, words split at spaces, the first an absolute path
//                     (e.g. "/usr/bin/setarch x86_64 -R /usr/lib/wine/wine64"); empty: itself
//   ZAVO_E2E_LOG      the action log it writes (under the Wine prefix's application data)
//   ZAVO_E2E_TWAIN    the folder where the machine's manager finds our data source, whose
//                     zavo-twain.ini the scan suites write (the prefix's twain_64)
//   ZAVO_E2E_TWAIN32  the same for the machine's 32-bit manager (the prefix's twain_32), for the
//                     cases that scan through both; the program then has the 32-bit scan helper
//                     (zavo-scan32.exe, from the program's folder) beside it
#include "tests/support/ChildProcess.h"

#include <cstddef>
#include <string>
#include <vector>

// The refused requests a second whose entries the endpoints of the suites write in full: all.
constexpr unsigned kUnlimitedRefusalLog = 1000000;

class ProgramEndpoint {
public:
    // True when ZAVO_E2E_PROGRAM names a program.
    static bool Wanted();

    // The folder ZAVO_E2E_TWAIN names, empty when none.
    static std::string TwainFolder();
    // The folder ZAVO_E2E_TWAIN32 names, empty when none.
    static std::string Twain32Folder();
    // The program ZAVO_E2E_PROGRAM names, empty when none.
    static std::string ProgramFile();
    // The log ZAVO_E2E_LOG names, empty when none.
    static std::string LogFile();
    // The runner's words, then strProgram and args: what starts strProgram as the program runs.
    static std::vector<std::string> Command(const std::string& strProgram, const std::vector<std::string>& args);

    // Imports the registry text (the form of platform/RegistryFile.h) into the program's
    // registry through the runner's "reg import", copies the program into strFolder (which holds
    // zavo.pem and zavo_auth.pem) with strProfile as its zavo.ini (none when empty), starts it
    // headless and waits until it serves. Again after Stop: the same program, the new profile.
    bool Start(const std::string& strFolder, const std::string& strRegistry, const std::string& strProfile = "");
    // Ends it as Ctrl+C does and waits for its end; its exit status, -1 when it had to be killed,
    // -2 when its exit deadline ended it (something held its shutdown).
    int Stop();
    const std::string& LogPath() const { return m_strLog; }
    const std::string& Error() const { return m_strError; }

    // The registry text as a REGEDIT4 file.
    static std::string RegFileText(const std::string& strRegistry);

private:
    static std::vector<std::string> Runner();
    bool Run(const std::vector<std::string>& args, int nTimeoutMs);

    ChildProcess m_child;
    bool m_bStarted = false;
    std::string m_strLog;
    std::size_t m_nLogStart = 0;
    std::string m_strError;
};
