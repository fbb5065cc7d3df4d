// The parts of the child-process support that every system's suites use: waiting on a condition,
// whole files, folders of a test's own and the folder of the built programs.
#include "tests/support/ChildProcess.h"

#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

bool WaitUntil(int timeoutMs, const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir()
{
    // Private, as mkdtemp makes it: the program checks the modes of the folders it is given.
    const std::filesystem::path made = MakeTempFolder("zavo-test-");
    std::error_code ec;
    std::filesystem::permissions(made, std::filesystem::perms::owner_all, ec);
    m_path = made.empty() || ec ? std::string() : made.generic_string();
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

std::string BinDir()
{
    const char* dir = std::getenv("ZAVO_BIN_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    // Test executables are built beside the program (and run there on Windows, which has no
    // /proc/self/exe).
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path().generic_string() : self.parent_path().string();
}

void SetTestVariable(const std::string& name, const std::string& value)
{
    // putenv is the one call both systems' C libraries have; POSIX keeps the very string, so it
    // is never freed (a test sets a handful).
    const std::string entry = name + "=" + value;
    char* copy = new char[entry.size() + 1];
    entry.copy(copy, entry.size());
    copy[entry.size()] = '\0';
    ::putenv(copy);
}
