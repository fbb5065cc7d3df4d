#pragma once
// Runs another program to its end as a child process: an argument vector (never a shell),
// standard input from /dev/null, its output captured up to a limit, and a time limit after which
// it is killed. For short tools (certutil, update-ca-certificates), not for our helpers.
#include <cstddef>
#include <string>
#include <vector>

struct CProgramRun {
    bool bStarted = false;  // false: it could not be started (strError says why)
    bool bTimedOut = false;  // killed at the time limit
    int nExitCode = -1;  // its exit status; 128 + the signal's number when a signal ended it
    std::string strOutput;  // standard output, at most kMaxProgramOutput bytes
    std::string strErrors;  // standard error, likewise
    std::string strError;  // why it could not be started

    bool Succeeded() const { return bStarted && !bTimedOut && nExitCode == 0; }
};

// Output past this is read and dropped, so a chatty program can neither block nor fill memory.
inline constexpr std::size_t kMaxProgramOutput = 1024 * 1024;

// A program name without a slash is looked up in PATH. The child inherits the environment but no
// descriptor beyond the standard three, and starts with default signal handling.
CProgramRun RunProgram(const std::string& strProgram, const std::vector<std::string>& args, int nTimeoutMs);
