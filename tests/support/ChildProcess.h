#pragma once
// Runs a program of the project as a child process for end-to-end tests: its own environment,
// a bounded wait for its end, and a kill when the test is done with it.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Before Start: the child gets the parent's descriptor parentFd as its descriptor childFd
    // (a browser's DevTools pipe is its descriptors 3 and 4). parentFd must not be 0 to 4.
    void PassDescriptor(int parentFd, int childFd) { m_passed.push_back({parentFd, childFd}); }
    // Starts program with args; env entries are added to (or replace) the test's environment.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& stderrFile = "",
               const std::string& stdoutFile = "");
    // True when the child ended within the time; then ExitCode() is its status.
    bool WaitForExit(int timeoutMs);
    bool Signal(int sig);
    bool IsRunning();
    int ExitCode() const { return m_exitCode; }
    int Pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_pidfd = -1;  // the child's process descriptor, -1 where the kernel has none
    int m_exitCode = -1;
    std::vector<std::pair<int, int>> m_passed;
};

// Polls a condition every few milliseconds up to a bound: for states that live in files
// written by another process, which cannot be waited on directly.
bool WaitUntil(int timeoutMs, const std::function<bool()>& condition);

std::string ReadWholeFile(const std::string& path);
// A fresh folder under /tmp, removed with its content by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
// Sets a variable of the test's own environment (both systems; an empty value counts as unset
// where the program reads it).
void SetTestVariable(const std::string& name, const std::string& value);
// The folder of the built executables: ZAVO_BIN_DIR when set, else the test's own folder.
std::string BinDir();
