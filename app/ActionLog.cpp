#include "app/ActionLog.h"

#include "platform/Process.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

bool* g_bInteractiveMode = new bool(false);

namespace {
// Never closed: every entry is flushed as it is written, so the file is complete at any exit.
std::ofstream* g_pActionLog = nullptr;
std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

std::string FormatLogTimestamp()
{
    char buffer[128];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d-%H:%M:%S: ", &local);
    return std::string(buffer, n);
}

bool LogInfo(std::string strText)
{
    std::lock_guard<std::mutex> guard(LogLock());
    if (g_pActionLog == nullptr) {
        return false;
    }
    *g_pActionLog << FormatLogTimestamp() << strText << '\n';
    g_pActionLog->flush();
    bool bFailed = g_pActionLog->fail();
    // A full disk must not silence the log for good: later entries are attempted again.
    g_pActionLog->clear();
    return !bFailed;
}

bool LogError(std::string strText)
{
    return LogInfo("***Error: " + strText);
}

bool OpenActionLog()
{
    std::string strFolder;
    bool bHaveFolder = GetAppDataFolder(strFolder);
    std::string strPath = strFolder + "/Zavo-Log.txt";
    // A new account may have no ~/.config yet: it is made as the XDG rules ask (0700, parents too).
    std::string strReason = "neither XDG_CONFIG_HOME nor HOME is set";
    bHaveFolder = bHaveFolder && CreateUserFolders(strFolder, strReason);
    {
        std::lock_guard<std::mutex> guard(LogLock());
        g_pActionLog = new std::ofstream();
        if (bHaveFolder) {
            g_pActionLog->open(strPath, std::ios::out | std::ios::app);
            strReason = std::strerror(errno);
        } else {
            g_pActionLog->setstate(std::ios::failbit);
        }
    }
    if (g_pActionLog->fail()) {
        // There is no log to say it in: standard error is the one place left.
        std::fprintf(stderr, "zavo: cannot open the action log %s: %s\n", strPath.c_str(), strReason.c_str());
        // Cannot reach the file (the stream is failed), but the entry is made as the others are.
        LogError("Log File cannot be opened.\nLog file name is:\n" + strPath + "\n");
        std::lock_guard<std::mutex> guard(LogLock());
        g_pActionLog->setstate(std::ios::failbit);
        return false;
    }
    std::lock_guard<std::mutex> guard(LogLock());
    *g_pActionLog << '\n'
                  << FormatLogTimestamp() << "****************** "
                  << "Zavo Desktop Client started in " << (*g_bInteractiveMode ? "" : "Non-") << "Interactive mode"
                  << " ***********************" << '\n';
    g_pActionLog->flush();
    return true;
}
